// corvchat --monitor: the board kept up to date from the folder and the
// doors, drawn after every wake, and an attach in between.
#include "monitor/monitor.h"

#include <algorithm>
#include <map>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "host/attach_client.h"
#include "host/host.h"
#include "host/monitor_client.h"
#include "host/monitor_notes.h"
#include "host/run_folder.h"
#include "host/terminal.h"
#include "monitor/board.h"

namespace {

// A socket refused while its door has bound it and not yet listened: tried
// again this often, this many times.
constexpr int retry_ms = 20;
constexpr int retry_times = 25;
// A notes.log that another process held locked is read again this often,
// for as long as the lock stays.
constexpr int notes_retry_ms = 250;

[[noreturn]] void fail(const std::string& text, int code = 1)
{
    host_write_stderr("corvchat: " + text + "\n");
    host_exit(code);
}

std::string parse_dir(const std::vector<std::string>& args)
{
    std::string dir;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--dir" && i + 1 < args.size()) dir = args[++i];
        else if (a.rfind("--dir=", 0) == 0) dir = a.substr(6);
        else fail("--monitor takes --dir DIR, not " + a + "\nUsage: corvchat --monitor [--dir DIR]", 2);
    }
    return dir;
}

// A door folder whose notes are counted: what was read, and what is unread.
struct FolderNotes {
    NotesMark mark;             // read up to here, as the state file keeps it
    std::uint64_t inode = 0;    // notes.log's now
    std::uint64_t end = 0;      // the end of its last whole line read
    std::vector<UnreadNote> unread;
    bool locked = false;        // last read found notes.log locked: read again
};

// How far a folder's notes were shown in the notes view.
struct Shown {
    std::string folder;
    std::uint64_t end = 0;
    std::uint64_t inode = 0;
};

struct Monitor {
    Board board;
    std::string state_path;
    std::vector<FolderNotes> folders;
    std::vector<Shown> shown;
    MonitorWatch watch;
    std::vector<MonitorLink> links;
    std::map<std::string, int> retries; // refused sockets: tries left
    bool rescan = true;

    void connect(const std::string& path)
    {
        MonitorLink link;
        std::string why;
        switch (host_monitor_connect(path, link, why)) {
        case MonitorConnect::ok:
            retries.erase(path);
            links.push_back(std::move(link));
            return;
        case MonitorConnect::refused:
            if (!retries.count(path)) retries[path] = retry_times;
            if (--retries[path] > 0) return;
            [[fallthrough]];
        case MonitorConnect::failed:
            // A killed door's socket, or one this user may not reach: no row.
            retries.erase(path);
            board_drop(board, path);
            return;
        case MonitorConnect::untrusted:
            // Not a door of ours: no row, and the sysop is told why.
            retries.erase(path);
            board_drop(board, path);
            board.note = why;
            return;
        }
    }

    void drop_link(const std::string& path)
    {
        for (auto it = links.begin(); it != links.end(); ++it)
            if (it->path == path) {
                host_monitor_drop(*it);
                links.erase(it);
                return;
            }
    }

    void scan()
    {
        rescan = false;
        std::vector<ConsoleNode> nodes;
        std::string why;
        if (!host_console_list(board.dir, nodes, why)) board.note = why;
        std::vector<BoardSocket> sockets;
        for (const ConsoleNode& n : nodes) sockets.push_back(BoardSocket {n.node, n.pid, n.path});
        board_set_sockets(board, sockets);
        // Links of sockets that went.
        for (std::size_t i = links.size(); i-- > 0;)
            if (!board_row(board, links[i].path)) {
                host_monitor_drop(links[i]);
                links.erase(links.begin() + static_cast<std::ptrdiff_t>(i));
            }
        // A changed folder is worth another try at every socket not reached.
        retries.clear();
        std::vector<std::string> unlinked;
        for (const BoardRow& r : board.rows) {
            bool linked = false;
            for (const MonitorLink& l : links) linked = linked || l.path == r.path;
            if (!linked) unlinked.push_back(r.path);
        }
        for (const std::string& path : unlinked) connect(path);
    }

    void retry()
    {
        std::vector<std::string> paths;
        for (const auto& [path, left] : retries) paths.push_back(path);
        for (const std::string& path : paths) connect(path);
    }

    // What the doors said: rows brought up to date, a new page rung.
    void take_links()
    {
        bool ring = false;
        for (std::size_t i = links.size(); i-- > 0;) {
            MonitorLink& l = links[i];
            if (l.changed) {
                ring = board_take(board, l.path, l.reader, host_monitor_since(l.reader.status.since)) || ring;
                learn(l.reader.status.folder);
            }
            if (l.ended) {
                board_drop(board, l.path);
                host_monitor_drop(l);
                links.erase(links.begin() + static_cast<std::ptrdiff_t>(i));
            }
        }
        if (ring) host_term_bell();
    }

    std::size_t unread() const
    {
        std::size_t n = 0;
        for (const FolderNotes& f : folders) n += f.unread.size();
        return n;
    }

    static void read_notes(FolderNotes& f)
    {
        const NotesRead got = host_notes_read(f.mark);
        // What was known stays until the lock goes and the file is read.
        f.locked = got.locked;
        if (got.locked) return;
        f.unread.clear();
        f.inode = got.inode;
        f.end = got.from;
        if (!got.present) return;
        std::size_t whole = 0;
        f.unread = notes_parse(got.text, whole);
        f.end = got.from + whole;
    }

    void save_state()
    {
        std::vector<NotesMark> marks;
        for (const FolderNotes& f : folders) marks.push_back(f.mark);
        std::string why;
        if (!host_notes_state_save(state_path, notes_state_text(marks), why)) board.note = why;
    }

    FolderNotes* folder_notes(const std::string& folder)
    {
        for (FolderNotes& f : folders)
            if (f.mark.folder == folder) return &f;
        return nullptr;
    }

    void add_folder(const NotesMark& mark)
    {
        FolderNotes f;
        f.mark = mark;
        (void)host_monitor_watch_notes(watch, mark.folder);
        read_notes(f);
        folders.push_back(std::move(f));
        board.unread = unread();
    }

    void load_state()
    {
        state_path = host_notes_state_path();
        std::string why;
        if (!host_notes_state_folder_trusted(state_path, why)) board.note = why;
        for (const NotesMark& m : notes_state_parse(host_notes_state_load(state_path))) add_folder(m);
    }

    // A door's folder heard of: remembered from now on, its notes counted
    // (those already there ring no bell: none of them is arriving).
    void learn(const std::string& folder)
    {
        if (folder.empty() || folder[0] != '/' || folder_notes(folder)) return;
        add_folder(NotesMark {folder, 0, 0});
        save_state();
    }

    bool notes_locked() const
    {
        for (const FolderNotes& f : folders)
            if (f.locked) return true;
        return false;
    }

    // True when a note came (the folders changed, and those found locked
    // before read again).
    bool notes_changed(const std::vector<std::string>& changed)
    {
        const std::size_t before = unread();
        for (FolderNotes& f : folders)
            if (f.locked || std::find(changed.begin(), changed.end(), f.mark.folder) != changed.end())
                read_notes(f);
        board.unread = unread();
        return board.unread > before;
    }

    void open_notes()
    {
        std::vector<BoardNote> notes;
        shown.clear();
        for (const FolderNotes& f : folders) {
            for (const UnreadNote& n : f.unread) notes.push_back(BoardNote {f.mark.folder, n});
            shown.push_back(Shown {f.mark.folder, f.end, f.inode});
        }
        // Oldest first: the header begins with its moment.
        std::stable_sort(notes.begin(), notes.end(), [](const BoardNote& a, const BoardNote& b) {
            return a.note.header.substr(0, a.note.header.find(' ')) < b.note.header.substr(0, b.note.header.find(' '));
        });
        board_open_notes(board, notes);
    }

    // What the view showed is read; notes that came meanwhile stay unread.
    void notes_read()
    {
        bool moved = false;
        for (const Shown& s : shown) {
            FolderNotes* f = folder_notes(s.folder);
            if (!f || (f->mark.offset == s.end && f->mark.inode == s.inode)) continue;
            f->mark.offset = s.end;
            f->mark.inode = s.inode;
            read_notes(*f);
            moved = true;
        }
        shown.clear();
        if (moved) save_state();
        board.unread = unread();
    }

    void draw()
    {
        HostScreen screen; // every cell drawn anew
        board_draw(board, screen);
        host_term_render(screen, 0, HOST_ROWS - 1, false);
    }

    // False when a stop signal ended the attach: the monitor ends too.
    bool attach(const std::string& path)
    {
        const BoardRow* row = board_row(board, path);
        const std::string name = "node " + std::to_string(row ? row->node : 0);
        AttachLink link;
        std::string why;
        if (!host_attach_open(path, link, why)) {
            board.note = "cannot attach to " + name + ": " + why;
            return !link.stopped;
        }
        const AttachEnd end = host_attach_run(link, why);
        switch (end) {
        case AttachEnd::ended: board.note = name + " ended"; break;
        case AttachEnd::detached:
        case AttachEnd::stopped: board.note = "detached from " + name; break;
        case AttachEnd::lost: board.note = "lost " + name + ": " + why; break;
        case AttachEnd::no_terminal: board.note = "no terminal to draw on"; break;
        }
        host_attach_close(link);
        // What happened meanwhile waits in the sockets and the folder's
        // events; the next wait takes it. The folder is read again anyway.
        rescan = true;
        return end != AttachEnd::stopped;
    }

    // The keys typed; false to quit.
    bool take_keys()
    {
        while (host_key_waiting()) {
            std::uint8_t key = host_read_key();
            const bool extended = key == 0;
            if (extended) key = host_key_waiting() ? host_read_key() : 0;
            std::string path;
            switch (board_key(board, key, extended, path)) {
            case BoardAction::quit: return false;
            case BoardAction::attach: {
                const bool go_on = attach(path);
                host_key_flush();
                return go_on;
            }
            case BoardAction::notes: open_notes(); break;
            case BoardAction::notes_read: notes_read(); break;
            case BoardAction::none: break;
            }
        }
        return true;
    }
};

// The default folder is this user's and may not exist before the first
// door starts: it is made by the door's own rule, to be watched.
void make_default_folder(const std::string& dir)
{
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) return;
    std::string why;
    if (!host_run_folder_prepare(dir, "", why)) fail(why);
}

} // namespace

void monitor_main(int argc, char** argv)
{
    host_init(argc, argv);
    const std::string given = parse_dir(std::vector<std::string>(argv + 2, argv + argc));
    Monitor m;
    m.board.dir = given.empty() ? host_run_folder("") : given;
    if (given.empty()) make_default_folder(m.board.dir);
    std::string why;
    if (!host_run_folder_trusted(m.board.dir, given.empty(), why)) fail(why);
    if (!host_monitor_open(m.board.dir, m.watch, why)) fail(why);

    m.load_state();

    host_term_open(false);
    if (!host_term_present()) fail("--monitor needs a terminal to draw on");
    for (;;) {
        if (m.rescan) m.scan();
        m.draw();
        const int timeout_ms = !m.retries.empty() ? retry_ms : m.notes_locked() ? notes_retry_ms : -1;
        const MonitorWake wake = host_monitor_wait(m.watch, m.links, timeout_ms);
        if (wake.signal || wake.failed) break;
        if (!host_term_present()) break; // the terminal went
        if ((!wake.notes_changed.empty() || m.notes_locked()) && m.notes_changed(wake.notes_changed)) host_term_bell();
        if (wake.folder_changed) m.rescan = true;
        else if (!m.retries.empty()) m.retry();
        m.take_links();
        if (wake.keys && !m.take_keys()) break;
    }
    for (MonitorLink& l : m.links) host_monitor_drop(l);
    host_monitor_close(m.watch);
    host_exit(0);
}
