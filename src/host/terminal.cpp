// The sysop's terminal through ncursesw: choosing it, drawing the model on
// it, reading its keys, and leaving it as it was found.
#include "host/terminal.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <cwchar>
#include <deque>
#include <optional>
#include <string>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "host/cp437.h"
#include "host/host.h"
#include "host/term_keys.h"
#include "host/term_select.h"
#include "host/term_style.h"
#include "host/trace.h"

namespace {

// The sysop's keys, waiting to be read: from the terminal, from attached
// consoles, and from tests.
struct KeyQueue {
    std::deque<std::uint8_t> bytes;

    void push(const std::uint8_t* keys, std::size_t n)
    {
        bytes.insert(bytes.end(), keys, keys + n);
        // A key may stop what a busy door is doing: it looks at its next step.
        host_input_arrived();
    }
};
struct SavedTty {
    int fd = -1;
    termios settings {};
};

// ncurses draws into a pipe of ours, never straight onto the terminal: a
// terminal that stops reading (a stopped tmux, a stalled ssh) would hold
// the door inside write(), caller and all. What a frame drew is handed on
// without blocking, and the next frame is drawn only once the last one is
// out, so a stalled terminal holds one frame at most and gets the newest
// screen when it moves again.
struct TermOutput {
    FILE* draw_file = nullptr;
    int draw_fd = -1;         // what ncurses writes to
    int draw_pipe = -1;       // its read end, when that is a pipe
    int fd = -1;              // the terminal, non-blocking
    bool own_fd = false;      // an open of its own, closed at the end
    int shared_flags = -1;    // else the flags to give back to the shared one
    std::string pending;      // bytes the terminal has not taken yet
    std::size_t head = 0;
    // Bells rung since the last frame: they go out in the same write as the
    // next frame, or alone at the next wait when no frame is due (a page
    // rings once a second, and each write to a pty is kernel work of its own).
    std::string bells;
};

// Everything the terminal module keeps, in one place: the one terminal
// this process draws on, owned here and nowhere else.
struct Terminal {
    KeyQueue key_queue;

    bool open_tried = false;
    bool restored = false;
    bool terminal_lost = false; // the terminal hung up: stop drawing and reading
    SCREEN* screen = nullptr;
    int in_fd = -1;
    int out_fd = -1;   // the terminal as it was handed over (sizes, device checks)
    int winch_fd = -1; // signalfd for SIGWINCH, so a resize wakes the wait
    int wake_fd = -1;  // what the host wait polls: an epoll over in_fd and winch_fd

    SavedTty saved_ttys[2];
    int saved_count = 0;

    // The terminal's bell (terminfo's bel), sent as it is; empty when it
    // has none, and ncurses's beep flashes the screen instead.
    std::string bell;

    TermColours colour_mode = TermColours::none;
    wchar_t glyphs[256] {};
    attr_t styles[256] {};
    short pairs[256] {};

    // The last model drawn, kept to diff against and to repaint after a resize.
    HostScreen drawn {};
    bool drawn_valid = false;
    int drawn_col = 0, drawn_row = 0;
    bool drawn_cursor_visible = true;

    // The newest model the console asked for; drawn as soon as the terminal
    // has taken the frame before it.
    HostScreen wanted {};
    bool wanted_valid = false;
    int wanted_col = 0, wanted_row = 0;
    bool wanted_cursor_visible = true;
    bool repaint_due = false; // a resize came while a frame was still going out
    std::vector<HostCellPos> changed; // the cells a frame draws, its room kept
    int curses_cursor = -1;           // what curs_set was last given

    TermOutput output;
};
Terminal term;
// Bells beyond this are dropped while the terminal takes nothing.
constexpr std::size_t pending_limit = 1 << 20;
// At the end, a terminal that takes nothing for this long is left as it is.
constexpr int exit_stall_ms = 50;
constexpr int exit_flush_max_ms = 1000;

bool live() { return term.screen != nullptr && !term.restored && !term.terminal_lost; }

// Part of a frame (or of the bells sent with one) the terminal has not taken.
bool frame_waiting() { return term.output.head < term.output.pending.size(); }
bool output_waiting() { return frame_waiting() || !term.output.bells.empty(); }

// The bells rung so far go next.
void take_bells()
{
    term.output.pending += term.output.bells;
    term.output.bells.clear();
}

// Moves what ncurses drew since the last call into the pending bytes.
void collect_drawn()
{
    if (!term.output.draw_file) return;
    std::fflush(term.output.draw_file);
    term.output.pending.erase(0, term.output.head);
    term.output.head = 0;
    take_bells();
    char chunk[16384];
    if (term.output.draw_pipe >= 0) {
        for (;;) {
            ssize_t n = read(term.output.draw_pipe, chunk, sizeof chunk);
            if (n > 0) {
                if (term.output.pending.size() < pending_limit)
                    term.output.pending.append(chunk, static_cast<std::size_t>(n));
                // A read that did not fill the chunk emptied the pipe (its
                // one writer is this process, flushed above): asking again
                // would only hear EAGAIN.
                if (static_cast<std::size_t>(n) < sizeof chunk) return;
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            return;
        }
    }
    struct stat st {};
    if (fstat(term.output.draw_fd, &st) != 0 || st.st_size <= 0) return;
    for (off_t at = 0; at < st.st_size;) {
        ssize_t n = pread(term.output.draw_fd, chunk, sizeof chunk, at);
        if (n <= 0) break;
        if (term.output.pending.size() < pending_limit) term.output.pending.append(chunk, static_cast<std::size_t>(n));
        at += n;
    }
    (void)!ftruncate(term.output.draw_fd, 0);
    lseek(term.output.draw_fd, 0, SEEK_SET);
}

// Hands pending bytes to the terminal as far as it takes them now.
void push_pending()
{
    take_bells();
    while (frame_waiting() && !term.terminal_lost) {
        TermOutput& out = term.output;
        ssize_t n = write(out.fd, out.pending.data() + out.head, out.pending.size() - out.head);
        if (n > 0) {
            term.output.head += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        term.terminal_lost = true; // gone: nothing more is drawn on it
    }
    term.output.pending.clear();
    term.output.head = 0;
}

void send_drawn()
{
    collect_drawn();
    push_pending();
}

// At the end: what is left goes out while the terminal keeps taking it.
void flush_pending_at_exit()
{
    std::int64_t start = host_now_ms();
    std::int64_t last_move = start;
    while (output_waiting() && !term.terminal_lost) {
        const std::size_t before = term.output.head;
        push_pending();
        std::int64_t now = host_now_ms();
        if (term.output.head != before) last_move = now;
        if (!output_waiting() || now - last_move >= exit_stall_ms || now - start >= exit_flush_max_ms) return;
        pollfd p {term.output.fd, POLLOUT, 0};
        poll(&p, 1, exit_stall_ms);
    }
}

// A descriptor of its own on the terminal, so that making it non-blocking
// leaves the shell's open file alone; failing that, the shared one,
// whose flags go back at the end.
void open_output_fd(int fd)
{
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    term.output.fd = open(self.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (term.output.fd >= 0 && isatty(term.output.fd)) {
        term.output.own_fd = true;
        return;
    }
    if (term.output.fd >= 0) close(term.output.fd);
    term.output.fd = fd;
    term.output.shared_flags = fcntl(fd, F_GETFL);
    if (term.output.shared_flags >= 0) fcntl(fd, F_SETFL, term.output.shared_flags | O_NONBLOCK);
}

void close_output()
{
    if (term.output.own_fd) close(term.output.fd);
    else if (term.output.fd >= 0 && term.output.shared_flags >= 0)
        fcntl(term.output.fd, F_SETFL, term.output.shared_flags);
    if (term.output.draw_file) std::fclose(term.output.draw_file);
    if (term.output.draw_pipe >= 0) close(term.output.draw_pipe);
    term.output = TermOutput {};
}

// A pipe that holds far more than a frame (frames are of 80x25 cells at
// most), read back after every drawing call; where a pipe cannot be made
// that big, a memory file (which a file-size limit would cut short).
bool open_draw_file()
{
    constexpr int pipe_size = 1 << 20;
    int p[2];
    if (pipe2(p, O_CLOEXEC) == 0) {
        if (fcntl(p[1], F_SETPIPE_SZ, pipe_size) >= pipe_size && fcntl(p[0], F_SETFL, O_NONBLOCK) == 0) {
            term.output.draw_file = fdopen(p[1], "w");
            if (term.output.draw_file) {
                term.output.draw_pipe = p[0];
                term.output.draw_fd = p[1];
                return true;
            }
        }
        close(p[0]);
        close(p[1]);
    }
    int fd = static_cast<int>(memfd_create("corvchat-screen", MFD_CLOEXEC));
    if (fd < 0) return false;
    term.output.draw_file = fdopen(fd, "w");
    if (!term.output.draw_file) {
        close(fd);
        return false;
    }
    term.output.draw_fd = fileno(term.output.draw_file);
    return true;
}

// What ncurses is told of the terminal's size: what fits of 80x25. It keeps
// three copies of its screen at that size, 28 bytes a cell, and everything
// drawn here is 80x25 cells, so a larger terminal (200x60 would be a
// megabyte) is drawn on in its top left corner, the rest left blank.
int curses_rows(int rows) { return std::min(rows, HOST_ROWS); }
int curses_cols(int cols) { return std::min(cols, HOST_COLS); }

// ncurses learns the size from LINES and COLUMNS when its own descriptor
// (the pipe) has none; they are set for newterm only.
struct SizeFromTerminal {
    std::optional<std::string> lines, columns;
    explicit SizeFromTerminal(int fd)
    {
        winsize ws {};
        if (ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return;
        if (const char* v = std::getenv("LINES")) lines = v;
        if (const char* v = std::getenv("COLUMNS")) columns = v;
        setenv("LINES", std::to_string(curses_rows(ws.ws_row)).c_str(), 1);
        setenv("COLUMNS", std::to_string(curses_cols(ws.ws_col)).c_str(), 1);
        set = true;
    }
    ~SizeFromTerminal()
    {
        if (!set) return;
        if (lines) setenv("LINES", lines->c_str(), 1);
        else unsetenv("LINES");
        if (columns) setenv("COLUMNS", columns->c_str(), 1);
        else unsetenv("COLUMNS");
    }
    bool set = false;
};

dev_t device_of(int fd, bool& is_char_device)
{
    struct stat st {};
    is_char_device = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
    return st.st_rdev;
}

// An fd opened on /dev/tty reports the device of /dev/tty itself, not the
// terminal behind it; tcgetsid answers only for the controlling terminal,
// which is what /dev/tty opens.
bool same_device_as_stdio(int fd)
{
    if (tcgetsid(STDIN_FILENO) >= 0 || tcgetsid(STDOUT_FILENO) >= 0) return true;
    bool tty_chr = false, in_chr = false, out_chr = false;
    dev_t tty = device_of(fd, tty_chr);
    dev_t in = device_of(STDIN_FILENO, in_chr);
    dev_t out = device_of(STDOUT_FILENO, out_chr);
    if (!tty_chr) return false;
    return (in_chr && in == tty) || (out_chr && out == tty);
}

// Wide characters need a character-type locale. Only LC_CTYPE is taken from
// the environment: number formatting elsewhere stays in the C locale. With no
// locale configured at all, UTF-8 is the best guess for today's terminals.
void choose_locale()
{
    std::setlocale(LC_CTYPE, "");
    if (std::strcmp(nl_langinfo(CODESET), "ANSI_X3.4-1968") == 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

void build_tables()
{
    for (int b = 0; b < 256; ++b) {
        auto byte = static_cast<std::uint8_t>(b);
        auto u = static_cast<wchar_t>(cp437_to_unicode(byte));
        term.glyphs[b] = wcwidth(u) == 1 ? u : static_cast<wchar_t>(host_ascii_glyph(byte));
        TermStyle s = host_cell_style(byte, term.colour_mode);
        attr_t a = A_NORMAL;
        if (s.bold) a |= A_BOLD;
        if (s.blink) a |= A_BLINK;
        if (s.reverse) a |= A_REVERSE;
        term.styles[b] = a;
        term.pairs[b] = s.pair;
    }
}

void start_colours()
{
    if (has_colors()) start_color();
    term.colour_mode = host_colour_mode(has_colors(), COLORS, COLOR_PAIRS);
    int count = host_pair_count(term.colour_mode);
    for (int p = 1; p <= count; ++p) {
        short fg = 0, bg = 0;
        host_pair_colours(term.colour_mode, p, fg, bg);
        init_pair(static_cast<short>(p), fg, bg);
    }
}

void draw_cell(int row, int col, const HostCell& cell)
{
    if (row >= LINES || col >= COLS) return; // a small terminal shows what fits
    wchar_t text[2] = {term.glyphs[cell.ch], 0};
    cchar_t cc;
    setcchar(&cc, text, term.styles[cell.attr], term.pairs[cell.attr], nullptr);
    // The bottom-right cell of the terminal draws but reports ERR.
    mvwadd_wch(stdscr, row, col, &cc);
}

void place_cursor()
{
    bool fits = term.drawn_row < LINES && term.drawn_col < COLS;
    // Told only when it changes: each call is terminfo work in ncurses.
    const int shown = term.drawn_cursor_visible && fits ? 1 : 0;
    if (shown != term.curses_cursor) curs_set(shown);
    term.curses_cursor = shown;
    if (shown) wmove(stdscr, term.drawn_row, term.drawn_col);
}

// One frame: the wanted model onto stdscr (all of it the first time and
// after a resize, else the cells that changed), then out.
void draw_frame()
{
    const bool whole = !term.drawn_valid || term.repaint_due;
    if (whole) {
        std::memcpy(term.drawn, term.wanted, sizeof term.drawn);
        werase(stdscr);
        for (int r = 0; r < HOST_ROWS; ++r)
            for (int c = 0; c < HOST_COLS; ++c) draw_cell(r, c, term.drawn[r][c]);
        if (term.drawn_valid) clearok(curscr, TRUE);
        term.drawn_valid = true;
        term.repaint_due = false;
    } else {
        host_render_diff_into(term.drawn, term.wanted, term.changed);
        for (const HostCellPos& p : term.changed) {
            term.drawn[p.row][p.col] = term.wanted[p.row][p.col];
            draw_cell(p.row, p.col, term.drawn[p.row][p.col]);
        }
    }
    term.drawn_col = term.wanted_col;
    term.drawn_row = term.wanted_row;
    term.drawn_cursor_visible = term.wanted_cursor_visible;
    place_cursor();
    wnoutrefresh(stdscr);
    doupdate();
    send_drawn();
}

bool frame_due()
{
    if (!term.wanted_valid) return false;
    if (!term.drawn_valid || term.repaint_due) return true;
    return term.wanted_col != term.drawn_col || term.wanted_row != term.drawn_row ||
           term.wanted_cursor_visible != term.drawn_cursor_visible ||
           std::memcmp(term.wanted, term.drawn, sizeof term.drawn) != 0;
}

void draw_when_free()
{
    if (frame_waiting()) push_pending();
    if (live() && !frame_waiting() && frame_due())
        draw_frame();
    else if (!term.output.bells.empty())
        push_pending();
}

void take_new_size()
{
    winsize ws {};
    if (ioctl(term.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0)
        resize_term(curses_rows(ws.ws_row), curses_cols(ws.ws_col));
    if (term.drawn_valid) term.repaint_due = true;
    draw_when_free();
}

bool drain_winch()
{
    if (term.winch_fd < 0) return false;
    bool got = false;
    signalfd_siginfo info;
    while (read(term.winch_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) got = true;
    return got;
}

// A resize must wake the door even while it waits for nothing but a key,
// so SIGWINCH is taken through a signalfd, polled together with the
// keyboard behind one epoll descriptor.
void watch_resizes()
{
    sigset_t winch;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    if (sigprocmask(SIG_BLOCK, &winch, nullptr) == 0)
        term.winch_fd = signalfd(-1, &winch, SFD_NONBLOCK | SFD_CLOEXEC);
    term.wake_fd = epoll_create1(EPOLL_CLOEXEC);
    if (term.wake_fd < 0) {
        term.wake_fd = term.in_fd;
        return;
    }
    epoll_event ev {};
    ev.events = EPOLLIN;
    ev.data.fd = term.in_fd;
    epoll_ctl(term.wake_fd, EPOLL_CTL_ADD, term.in_fd, &ev);
    if (term.winch_fd >= 0) {
        ev.data.fd = term.winch_fd;
        epoll_ctl(term.wake_fd, EPOLL_CTL_ADD, term.winch_fd, &ev);
    }
}

void save_tty(int fd)
{
    for (int i = 0; i < term.saved_count; ++i) {
        bool a = false, b = false;
        if (device_of(term.saved_ttys[i].fd, a) == device_of(fd, b)) return;
    }
    if (term.saved_count < 2 && tcgetattr(fd, &term.saved_ttys[term.saved_count].settings) == 0)
        term.saved_ttys[term.saved_count++].fd = fd;
}

// A drain would wait on a terminal that takes nothing; its settings then
// change at once.
void restore_ttys(bool drain)
{
    for (int i = 0; i < term.saved_count; ++i) {
        while (tcsetattr(term.saved_ttys[i].fd, drain ? TCSADRAIN : TCSANOW, &term.saved_ttys[i].settings) < 0 &&
               errno == EINTR) {
        }
    }
}

// ncurses sets its modes on the descriptor it draws to, which is the pipe;
// the terminal gets them here: what raw(), noecho(), nonl() and
// intrflush(FALSE) would give it.
void set_curses_modes()
{
    for (int i = 0; i < term.saved_count; ++i) {
        termios t = term.saved_ttys[i].settings;
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ICRNL);
        t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO);
        t.c_lflag |= NOFLSH;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        while (tcsetattr(term.saved_ttys[i].fd, TCSANOW, &t) < 0 && errno == EINTR) {
        }
    }
}

// SGR parameters for a PC attribute on a plain ANSI terminal.
std::string sgr_of(std::uint8_t attr)
{
    static constexpr char codes[] = "04261537"; // PC colour order to ANSI
    std::string sgr = "\x1b[0";
    if (attr & 0x08) sgr += ";1";
    if (attr & 0x80) sgr += ";5";
    sgr += ";3";
    sgr += codes[attr & 0x07];
    sgr += ";4";
    sgr += codes[(attr >> 4) & 0x07];
    return sgr + "m";
}

// After endwin the terminal shows what it showed before the door (curses
// draws on the alternate screen). The call's last screen stays visible as
// on the PC: it is written once more into the normal screen, plainly, with
// no line end after its last row, which would scroll a 25-row terminal by
// one (row 1 gone, the status line on row 24). The cursor is then left on
// a fresh line where the door's cursor was, where whatever runs next (the
// BBS, a shell's prompt) goes on writing, as after a door on the PC.
void leave_last_screen()
{
    if (!term.drawn_valid || term.out_fd < 0) return;
    std::string out;
    std::mbstate_t state {};
    char mb[MB_LEN_MAX];
    for (int r = 0; r < HOST_ROWS; ++r) {
        if (r > 0) out += "\r\n";
        int last = HOST_COLS;
        while (last > 0 && term.drawn[r][last - 1] == HostCell {}) --last;
        std::uint8_t attr = 0x07;
        for (int c = 0; c < last; ++c) {
            const HostCell& cell = term.drawn[r][c];
            if (c == 0 || cell.attr != attr) out += sgr_of(cell.attr);
            attr = cell.attr;
            std::size_t n = std::wcrtomb(mb, term.glyphs[cell.ch], &state);
            if (n == static_cast<std::size_t>(-1)) out += '?';
            else out.append(mb, n);
        }
        out += "\x1b[0m";
    }
    int row = term.drawn_row + (term.drawn_col > 0 ? 1 : 0);
    if (row > HOST_ROWS - 1) row = HOST_ROWS - 1;
    if (row < 0) row = 0;
    out += "\r";
    if (row < HOST_ROWS - 1) out += "\x1b[" + std::to_string(HOST_ROWS - 1 - row) + "A";
    term.output.pending += out;
}

// Every end: the terminal leaves the door's screen, gets its settings back
// and shows the last screen, as far as it takes bytes; one that has stopped
// reading never holds the door's end.
void term_restore()
{
    if (term.restored) return;
    term.restored = true;
    bool was_live = term.screen && !term.terminal_lost;
    if (was_live) {
        endwin();
        collect_drawn();
        flush_pending_at_exit();
    }
    restore_ttys(!output_waiting());
    if (was_live && !output_waiting()) {
        leave_last_screen();
        flush_pending_at_exit();
    }
    close_output();
}

bool start_curses(FILE* out, FILE* in)
{
    choose_locale();
    save_tty(fileno(in));
    save_tty(fileno(out));
    if (!open_draw_file()) {
        term.saved_count = 0;
        return false;
    }
    FILE* draw = term.output.draw_file;
    SizeFromTerminal size(fileno(out));
    term.screen = newterm(nullptr, draw, in);
    // A TERM that terminfo does not know, or one without cursor addressing
    // (dumb), would leave the sysop with nothing: draw for a plain ANSI
    // terminal instead, which every terminal emulator of today understands.
    if (term.screen) {
        set_term(term.screen);
        char* cup = tigetstr("cup");
        if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
            endwin();
            delscreen(term.screen);
            term.screen = nullptr;
        }
    }
    if (!term.screen) term.screen = newterm("ansi", draw, in);
    if (!term.screen) {
        close_output();
        term.saved_count = 0;
        return false;
    }
    set_term(term.screen);
    set_curses_modes();
    raw();
    noecho();
    nonl(); // Enter reads as CR, as on the PC
    keypad(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    typeahead(-1); // a key must never cut a repaint short: it might not come again
    set_escdelay(25);
    start_colours();
    build_tables();
    if (char* bel = tigetstr("bel"); bel != nullptr && bel != reinterpret_cast<char*>(-1)) term.bell = bel;
    term.in_fd = fileno(in);
    term.out_fd = fileno(out);
    open_output_fd(term.out_fd);
    watch_resizes();
    host_add_restore(term_restore);
    return true;
}

void queue(const PcKey& key)
{
    // Both halves of an extended key arrive together, never one alone.
    term.key_queue.push(key.bytes, static_cast<std::size_t>(key.count));
}

bool terminal_hung_up()
{
    pollfd p {term.in_fd, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0) return false;
    return (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace

namespace {

// Where the sysop's console goes, and the facts that decided it.
void trace_choice(const TermProbe& p)
{
    if (!host_trace_on()) return;
    switch (host_term_choose(p)) {
    case TermChoice::stdio: host_trace("console", "drawn on stdin/stdout (a terminal, not the caller's line)"); return;
    case TermChoice::dev_tty:
        host_trace("console", std::string("drawn on /dev/tty (stdin/stdout ") +
                                  (p.stdio_is_line ? "are the caller's line)" : "are no terminal)"));
        return;
    case TermChoice::headless:
        host_trace("console", p.tty_opens ? "none drawn: /dev/tty is the caller's line; attach to answer"
                                          : "none drawn: no controlling terminal (/dev/tty); attach to answer");
        return;
    }
}

} // namespace

void host_term_open(bool stdio_is_line)
{
    if (term.open_tried) return;
    term.open_tried = true;

    TermProbe probe;
    probe.stdin_tty = isatty(STDIN_FILENO) == 1;
    probe.stdout_tty = isatty(STDOUT_FILENO) == 1;
    probe.stdio_is_line = stdio_is_line;
    int tty_fd = -1;
    if (host_term_choose(probe) != TermChoice::stdio) {
        tty_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        probe.tty_opens = tty_fd >= 0;
        probe.tty_is_stdio = probe.tty_opens && same_device_as_stdio(tty_fd);
    }

    trace_choice(probe);
    switch (host_term_choose(probe)) {
    case TermChoice::stdio:
        start_curses(stdout, stdin);
        break;
    case TermChoice::dev_tty:
        if (FILE* f = fdopen(tty_fd, "r+")) {
            if (!start_curses(f, f)) std::fclose(f);
        } else {
            close(tty_fd);
        }
        break;
    case TermChoice::headless:
        if (tty_fd >= 0) close(tty_fd);
        break;
    }
}

bool host_term_present() { return live(); }

bool host_term_uses(int fd)
{
    if (!live() || fd < 0) return false;
    if (fd == term.in_fd || fd == term.out_fd) return true;
    bool fd_chr = false, in_chr = false, out_chr = false;
    dev_t dev = device_of(fd, fd_chr);
    if (!fd_chr) return false;
    return (device_of(term.in_fd, in_chr) == dev && in_chr) || (device_of(term.out_fd, out_chr) == dev && out_chr);
}

void host_term_render(const HostScreen& cells, int cursor_col, int cursor_row, bool cursor_visible)
{
    if (!live()) return;
    std::memcpy(term.wanted, cells, sizeof term.wanted);
    term.wanted_valid = true;
    term.wanted_col = cursor_col;
    term.wanted_row = cursor_row;
    term.wanted_cursor_visible = cursor_visible;
    draw_when_free();
}

void host_term_bell()
{
    if (!live()) return;
    if (term.bell.empty()) {
        beep();
        send_drawn();
        return;
    }
    // Past ncurses, whose beep is a write into the drawing pipe and reads
    // back out of it; sent with the next frame, or at the next wait.
    if (term.output.bells.size() < pending_limit) term.output.bells += term.bell;
}

void host_term_size(int& rows, int& cols)
{
    rows = live() ? LINES : HOST_ROWS;
    cols = live() ? COLS : HOST_COLS;
}

int host_term_output_fd() { return live() && output_waiting() ? term.output.fd : -1; }

void host_term_service_output() { draw_when_free(); }

std::vector<HostCellPos> host_render_diff(const HostScreen& prev, const HostScreen& next)
{
    std::vector<HostCellPos> out;
    host_render_diff_into(prev, next, out);
    return out;
}

void host_render_diff_into(const HostScreen& prev, const HostScreen& next, std::vector<HostCellPos>& out)
{
    out.clear();
    for (int r = 0; r < HOST_ROWS; ++r) {
        // Most frames change a row or two: the others are passed over whole.
        if (std::memcmp(prev[r], next[r], sizeof prev[r]) == 0) continue;
        for (int c = 0; c < HOST_COLS; ++c)
            if (!(prev[r][c] == next[r][c])) out.push_back({r, c});
    }
}

bool host_key_waiting() { return !term.key_queue.bytes.empty(); }

std::size_t host_keys_queued() { return term.key_queue.bytes.size(); }

std::uint8_t host_read_key()
{
    if (term.key_queue.bytes.empty()) return 0;
    const std::uint8_t k = term.key_queue.bytes.front();
    term.key_queue.bytes.pop_front();
    return k;
}

void host_key_flush() { term.key_queue = {}; }

void host_push_keys(std::string_view bytes)
{
    term.key_queue.push(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

int host_term_input_fd() { return live() ? term.wake_fd : -1; }

void host_term_service_input()
{
    if (!live()) return;
    if (drain_winch()) take_new_size();
    if (terminal_hung_up()) {
        // Nothing more comes from it, and polling it again would spin.
        term.terminal_lost = true;
        return;
    }
    // Bounded, so a terminal that never stops talking cannot hold the door.
    for (int n = 0; n < 4096; ++n) {
        wint_t ch = 0;
        int rc = wget_wch(stdscr, &ch);
        if (rc == ERR) break;
        if (rc == KEY_CODE_YES) {
            if (ch == KEY_RESIZE)
                take_new_size();
            else
                queue(host_key_from_code(static_cast<int>(ch)));
        } else {
            queue(host_key_from_char(static_cast<char32_t>(ch)));
        }
    }
}
