// A log that another process keeps locked: how long a door waiting for it
// takes to end on a hang-up and on SIGTERM, and how long --monitor takes to
// quit on q with notes.log locked. This process takes a shared lock on the
// log (as any reader may) before the door comes to it; once the door holds
// the log open (its append, waiting), the caller hangs up or SIGTERM is
// sent, and the time to the door's end is taken (a pidfd). Each round also
// checks that the log is as it was and that the call log says the line was
// not written. Prints `name value` lines; asserts nothing.
//
//   bench_log_locks [rounds]    (default 9)
#include <sys/file.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "line_bench.h"
#include "terminal_program.h"

namespace {

using bench::now_ms;
using bench::read_text;
using bench::write_text;
namespace fs = std::filesystem;

enum class Reach { start, page, note, chat };

struct LogCase {
    const char* name;
    const char* log;
    Reach reach;
    const char* mark; // in corvchat.log, after the call (none for the call log itself)
};

constexpr LogCase cases[] = {
    {"call_log", "corvchat.log", Reach::start, nullptr},
    {"page_log", "page.log", Reach::page, "page.log not written"},
    {"notes_log", "notes.log", Reach::note, "note lost: notes.log"},
    {"chat_log", "chat.txt", Reach::chat, "Chat transcript chat.txt not written"},
};

const std::string earlier = "an earlier line\n";

bool holds_open(pid_t pid, const std::string& path, double ms)
{
    const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
    for (const double end = now_ms() + ms; now_ms() < end;) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fds, ec)) {
            std::error_code link_ec;
            if (fs::read_symlink(e.path(), link_ec).string() == path) return true;
        }
        poll(nullptr, 0, 1);
    }
    return false;
}

bool reach(bench::Prog& p, Reach r)
{
    if (r == Reach::start) return true;
    if (!p.read_until("[ENTER] to continue", 10000)) return false;
    p.type("\r");
    if (!p.read_until("Enter a reason to chat :", 10000)) return false;
    if (r == Reach::chat) {
        p.type("Need help");
        if (!p.read_until("Need help", 10000)) return false;
        p.sysop_types("\rH");
        if (!p.read_until("You are in live chat", 10000)) return false;
        p.sysop_types("ello\r");
        return true;
    }
    p.type("Need help\r");
    if (r == Reach::page) return true;
    if (!p.read_until("or L to leave the sysop a note", 10000)) return false;
    p.type("L");
    if (!p.read_until("Leave a few words for the sysop", 10000)) return false;
    p.type("one\rtwo\rthree\r");
    return true;
}

// One call with the log locked, ended by a hang-up or SIGTERM while the door
// waits for the lock: ms to its end (-1: it did not get there), and whether
// the line was left unwritten and said so.
double one_round(const LogCase& c, bool hang_up, bool& reported)
{
    reported = false;
    const std::string dir = bench::remote_dir("");
    write_text(dir + "/door.ctl", read_text(dir + "/door.ctl") + "CHATLOG chat.txt\n");
    write_text(dir + "/" + c.log, earlier);
    const int held = open((dir + "/" + c.log).c_str(), O_RDONLY | O_CLOEXEC);
    double took = -1;
    if (held >= 0 && flock(held, LOCK_SH) == 0) {
        bench::Launch l;
        l.line = bench::Line::pty;
        l.terminal = c.reach == Reach::chat;
        l.dir = dir;
        l.env = {"CORVCHAT_FAST=1"};
        bench::Prog p;
        if (bench::start(p, l) && reach(p, c.reach) && holds_open(p.pid, dir + "/" + c.log, 10000)) {
            if (hang_up) {
                took = p.hang_up(10000);
            } else {
                const double t0 = now_ms();
                kill(p.pid, SIGTERM);
                took = p.wait_end(10000) ? now_ms() - t0 : -1;
            }
        }
        const std::string calls = read_text(dir + "/corvchat.log");
        const bool untouched = read_text(dir + "/" + c.log) == earlier;
        reported = untouched && (!c.mark || calls.find(c.mark) != std::string::npos);
    }
    if (held >= 0) close(held);
    fs::remove_all(dir);
    return took;
}

// --monitor with notes.log locked: ms from q to its end.
double monitor_round()
{
    char tmpl[] = "/tmp/corv-bench-XXXXXX";
    const std::string top = mkdtemp(tmpl);
    fs::create_directories(top + "/run");
    fs::create_directories(top + "/state/corvchat");
    fs::create_directories(top + "/door");
    fs::permissions(top + "/run", fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(top + "/state/corvchat", fs::perms::owner_all, fs::perm_options::replace);
    write_text(top + "/door/notes.log", "1996-01-01T12:03:00+00:00 node 1 ANN LEE\n  reason: Need help\n  > hi\n\n");
    write_text(top + "/state/corvchat/monitor-state", "0 0 " + top + "/door\n");
    const int held = open((top + "/door/notes.log").c_str(), O_RDONLY | O_CLOEXEC);
    double took = -1;
    if (held >= 0 && flock(held, LOCK_EX) == 0) {
        setenv("XDG_RUNTIME_DIR", (top + "/run").c_str(), 1);
        setenv("XDG_STATE_HOME", (top + "/state").c_str(), 1);
        bench::TerminalProgram m;
        if (m.start({"--monitor"}, bench::program_core) && m.settle(100, 100, 10000)) {
            const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, m.pid, 0));
            const double t0 = now_ms();
            const ssize_t n = write(m.master, "q", 1);
            pollfd p {pidfd, POLLIN, 0};
            for (const double end = t0 + 10000; n == 1 && now_ms() < end;) {
                m.take();
                if (poll(&p, 1, 50) > 0) {
                    took = now_ms() - t0;
                    break;
                }
            }
            if (pidfd >= 0) close(pidfd);
        }
    }
    if (held >= 0) close(held);
    fs::remove_all(top);
    return took;
}

} // namespace

int main(int argc, char** argv)
{
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    bench::pin_to(bench::reader_core);
    signal(SIGPIPE, SIG_IGN);
    for (const LogCase& c : cases) {
        for (const bool hang_up : {true, false}) {
            std::vector<double> times;
            int reported = 0;
            for (int i = 0; i < rounds; ++i) {
                bool ok = false;
                const double t = one_round(c, hang_up, ok);
                if (t >= 0) times.push_back(t);
                reported += ok;
            }
            const std::string name = std::string("locked_") + c.name + (hang_up ? "_hang_up_ms" : "_sigterm_ms");
            bench::print_stat(name, bench::stats(times));
            std::printf("%s_ended %zu/%d\n", name.c_str(), times.size(), rounds);
            std::printf("%s_not_written_reported %d/%d\n", name.c_str(), reported, rounds);
        }
    }
    std::vector<double> quits;
    for (int i = 0; i < rounds; ++i)
        if (const double t = monitor_round(); t >= 0) quits.push_back(t);
    bench::print_stat("monitor_notes_locked_quit_ms", bench::stats(quits));
    std::printf("monitor_notes_locked_quit_ended %zu/%d\n", quits.size(), rounds);
    return 0;
}
