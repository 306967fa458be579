/*
 * Starts a door as a child process, with its caller's line on a pty, pipes, a socket or a device,
 * and optionally a sysop's terminal on a second pty. The constructor wires the descriptors, forks
 * and learns through a pipe whether exec worked; on failure it sets error and returns. From then
 * on pump is the one place that reads: it collects each end's bytes, feeds its screen and notices
 * the door's end. The waits call pump in a loop until a condition holds or time runs out, so
 * output and exit status advance only while the test is in one of these calls.
 */
#include "rig/door_process.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <sstream>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <linux/close_range.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include "rig/temp_dir.h"
#include "rig/wait_note.h"

extern char** environ;

namespace rig {

namespace {

// Close-on-exec keeps the rig's ends out of the door. Non-blocking mode is added to the flags
// already there, not put in their place.
void set_flags(int fd, bool nonblock)
{
    fcntl(fd, F_SETFD, FD_CLOEXEC);
    if (nonblock) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

// The master is non-blocking because pump reads until EAGAIN. The slave stays blocking: that flag
// belongs to the open file, which the door will share.
bool make_pty(int& master, int& slave, int rows, int cols, std::string* path = nullptr)
{
    winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    char name[128] = {};
    if (openpty(&master, &slave, name, nullptr, &ws) < 0) return false;
    set_flags(master, true);
    set_flags(slave, false);
    if (path) *path = name;
    return true;
}

// Sets the caller's variable to -1, so closing the same one again does nothing.
void close_fd(int& fd)
{
    if (fd >= 0) ::close(fd);
    fd = -1;
}

// Writes all of bytes, waiting (bounded) while a full pipe or pty holds it up.
bool write_all(int fd, std::string_view bytes)
{
    if (fd < 0) return false;
    // One deadline for the whole text, not one per write. When it passes, part of the text may
    // already have gone out.
    long long end = now_ms() + deadline_ms();
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN) return false;
        if (now_ms() >= end) return false;
        pollfd p {fd, POLLOUT, 0};
        poll(&p, 1, 10);
    }
    return true;
}

// The test's own environment without the names the rig decides, then the rig's values and the
// test's.
std::vector<std::string> child_environment(const DoorOptions& o)
{
    auto overridden = [&](std::string_view entry) {
        std::string_view name = entry.substr(0, entry.find('='));
        if (name.rfind("CORVCHAT_", 0) == 0) return true; // a test states every seam it wants
        if (name == "TERM" || name == "LINES" || name == "COLUMNS" || name == "LC_ALL") return true;
        for (const auto& kv : o.env)
            if (kv.first == name) return true;
        return false;
    };
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (!overridden(*e)) env.emplace_back(*e);
    env.push_back("TERM=" + (o.terminal ? o.term_type : std::string("dumb")));
    env.push_back("LANG=C.UTF-8");
    for (const auto& kv : o.env) env.push_back(kv.first + "=" + kv.second);
    // Every door serves its console in the run folder under $XDG_RUNTIME_DIR:
    // one of its own per test (its scratch folder), unless the test names one.
    const bool runtime_named = std::any_of(o.env.begin(), o.env.end(), [](const auto& kv) { return kv.first == "XDG_RUNTIME_DIR"; });
    if (!runtime_named && !o.cwd.empty()) {
        // The inherited value goes first, so the list does not hold the name twice.
        std::erase_if(env, [](const std::string& e) { return e.rfind("XDG_RUNTIME_DIR=", 0) == 0; });
        env.push_back("XDG_RUNTIME_DIR=" + o.cwd);
    }
    return env;
}

} // namespace

// Stretches a time by CORV_TEST_SLOW: with 4, a base of 5000 becomes 20000. Unset, not a number,
// zero or negative all leave the base as it is.
int deadline_ms(int base)
{
    const char* slow = std::getenv("CORV_TEST_SLOW");
    int factor = slow ? std::atoi(slow) : 1;
    return base * (factor > 1 ? factor : 1);
}

// Tries to open a pair once and remembers the answer for the life of the process.
bool pty_available()
{
    static int known = -1;
    if (known < 0) {
        int m = -1, s = -1;
        known = make_pty(m, s, 25, 80) ? 1 : 0;
        close_fd(m);
        close_fd(s);
    }
    return known == 1;
}

// An empty slave_path tells that no pty could be opened. The slave is held open here as well, so
// the master does not read EIO while no door has the device open.
DevicePty::DevicePty()
{
    if (!make_pty(master_fd, slave_fd, 25, 80, &slave_path)) slave_path.clear();
}

DevicePty::~DevicePty()
{
    close_fd(master_fd);
    close_fd(slave_fd);
}

// Closes the master only. A DoorProcess on this device reads through a copy of its own, so the
// door sees a hang-up once that copy is closed too.
void DevicePty::close() { close_fd(master_fd); }

DoorProcess::DoorProcess(const DoorOptions& o)
    : line_end(std::make_unique<Endpoint>(VtScreen(o.caller_rows, o.caller_cols, o.caller_utf8))),
      term_end(std::make_unique<Endpoint>(VtScreen(o.term_rows, o.term_cols, true)))
{
    // A door that ends closes its side of the line; the test's next write
    // there must fail with EPIPE, not kill the test binary.
    signal(SIGPIPE, SIG_IGN);
    // Everything the child needs is built before fork: after it, only
    // system calls.
    std::string binary = o.binary;
    if (binary.empty()) {
        const char* from_env = std::getenv("CORV_BINARY");
        if (!from_env) {
            error = "no program to start";
            return;
        }
        binary = from_env;
    }
    std::vector<std::string> args = o.args;
    // A handle of 5 becomes the argument "/H5".
    if (o.line == Line::socket && o.add_handle_arg) args.push_back("/H" + std::to_string(o.handle_fd));
    // These pointers lead into binary and args, and envp's into env, so none of the three may
    // change from here to the exec.
    std::vector<char*> argv;
    argv.push_back(binary.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<std::string> env = child_environment(o);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int line_in = -1, line_out = -1;  // the child's ends of the caller's line
    int term_slave = -1;
    int term_master = -1;
    switch (o.line) {
    case Line::none:
        break;
    case Line::pty: {
        int m = -1, s = -1;
        if (!make_pty(m, s, o.caller_rows, o.caller_cols)) {
            error = "openpty failed";
            return;
        }
        // A pty is one descriptor for both directions. Whatever closes an end compares the two
        // first, so the number is not closed twice.
        line_end->read_fd = line_end->write_fd = m;
        line_in = line_out = s;
        tcgetattr(s, &line_start);
        break;
    }
    case Line::pipes: {
        int to_child[2], from_child[2];
        if (pipe2(to_child, O_CLOEXEC) < 0 || pipe2(from_child, O_CLOEXEC) < 0) {
            error = "pipe failed";
            return;
        }
        // The child reads the first pipe and writes the second; the rig keeps the opposite ends.
        line_in = to_child[0];
        line_out = from_child[1];
        line_end->write_fd = to_child[1];
        line_end->read_fd = from_child[0];
        set_flags(line_end->write_fd, true);
        set_flags(line_end->read_fd, true);
        break;
    }
    case Line::socket: {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0) {
            error = "socketpair failed";
            return;
        }
        set_flags(sv[0], true);
        line_end->read_fd = line_end->write_fd = sv[0];
        line_in = line_out = sv[1];
        break;
    }
    case Line::device:
        if (!o.device || o.device->master() < 0) {
            error = "no device pty";
            return;
        }
        // A copy, since DevicePty closes its own master. It shares the open file, and so is
        // non-blocking already.
        line_end->read_fd = line_end->write_fd = fcntl(o.device->master(), F_DUPFD_CLOEXEC, 3);
        break;
    }
    if (o.terminal) {
        if (!make_pty(term_master, term_slave, o.term_rows, o.term_cols)) {
            error = "openpty failed";
            return;
        }
        term_end->read_fd = term_end->write_fd = term_master;
        tcgetattr(term_slave, &term_start);
    }

    char stderr_name[] = "/tmp/corv-stderr-XXXXXX";
    // stderr goes to a file, not a pipe: the door cannot block on it, however much it writes, and
    // it can be read at any time. Without the file it goes to /dev/null.
    int err_fd = mkstemp(stderr_name);
    if (err_fd >= 0) {
        stderr_path = stderr_name;
        set_flags(err_fd, false);
    }
    int null_fd = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    int report[2];
    // Both ends close on exec. A started door therefore shows as end of file, while a failed chdir
    // or exec sends its errno.
    if (pipe2(report, O_CLOEXEC) < 0) {
        error = "pipe failed";
        return;
    }

    // On a socket or a device the caller's line is not stdio, so stdio is the sysop's terminal, or
    // /dev/null without one.
    bool stdio_is_line = o.line == Line::pty || o.line == Line::pipes;
    int std_in = stdio_is_line ? line_in : (o.terminal ? term_slave : null_fd);
    int std_out = stdio_is_line ? line_out : (o.terminal ? term_slave : null_fd);
    // The sysop's terminal comes first as controlling terminal; the caller's pty is one only
    // without it and when asked for. -1 leaves the door with none.
    int ctty = o.terminal ? term_slave : (o.line == Line::pty && o.caller_pty_controls ? line_in : -1);

    if (line_in >= 0) {
        // Taken before the fork, because the door shares these open files and could change their
        // flags.
        line_flags_start = fcntl(line_in, F_GETFL);
        tcgetattr(line_in, &line_start);
    }
    if (term_slave >= 0) term_flags_start = fcntl(term_slave, F_GETFL);

    child = fork();
    if (child == 0) {
        // Only the ends handed over below reach the door.
        syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC);
        // The signal mask and ignored signals both survive exec. Without these lines the door
        // would inherit the SIGPIPE ignored above and whatever the test runner had blocked.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGPIPE, SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGCHLD, SIGXFSZ}) signal(sig, SIG_DFL);
        if (o.file_size_limit >= 0) {
            // A write past this limit raises SIGXFSZ, which is at its default here unless the door
            // changes it.
            const auto limit = static_cast<rlim_t>(o.file_size_limit);
            const rlimit r {limit, limit};
            setrlimit(RLIMIT_FSIZE, &r);
        }
        // Only a session leader without a controlling terminal can take one, so setsid has to come
        // before TIOCSCTTY.
        setsid();
        if (ctty >= 0) ioctl(ctty, TIOCSCTTY, 0);
        // Every end is lifted above the numbers it is given first: the
        // handle's number may be one of them (the sysop's pty as 6, say),
        // which a dup2 onto it would otherwise replace before it is used.
        auto lift = [](int fd) { return fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 100) : fd; };
        const int err_end = lift(o.stderr_on_line && line_out >= 0 ? line_out : err_fd >= 0 ? err_fd : null_fd);
        const int in_end = lift(std_in);
        const int out_end = lift(std_out);
        // dup2 leaves close-on-exec off on the new number: the numbers given here stay open in the
        // door, and the lifted copies close at exec.
        if (o.line == Line::socket) dup2(lift(line_in), o.handle_fd);
        dup2(in_end, STDIN_FILENO);
        dup2(out_end, STDOUT_FILENO);
        dup2(err_end, STDERR_FILENO);
        // After stdio is wired: the rig's own descriptors close at exec, so
        // one of their numbers may be taken here.
        for (const auto& [at, path] : o.open_at) {
            // Read and write if possible, else read only. There is no close-on-exec here, as the
            // door is meant to find it; when open happens to return the wanted number, it is left
            // in place.
            int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
            if (fd < 0) fd = ::open(path.c_str(), O_RDONLY | O_NOCTTY);
            if (fd >= 0 && fd != at) {
                dup2(fd, at);
                ::close(fd);
            }
        }
        // After open_at, whose relative paths are thus taken from the test's folder. A relative
        // program path, though, is looked up from cwd.
        if (!o.cwd.empty() && chdir(o.cwd.c_str()) < 0) {
            int e = errno;
            (void)!::write(report[1], &e, sizeof e);
            // _exit runs none of the exit handlers and flushes none of the buffers copied from the
            // test.
            _exit(127);
        }
        execve(argv[0], argv.data(), envp.data());
        int e = errno;
        (void)!::write(report[1], &e, sizeof e);
        _exit(127);
    }

    // While the parent held this end, the read below would never see end of file.
    close_fd(report[1]);
    // Copies for tests that look at the door's side later; they must be made before the originals
    // are closed below.
    if (o.keep_door_ends) {
        if (line_in >= 0) line_copy = fcntl(line_in, F_DUPFD_CLOEXEC, 3);
        if (line_out >= 0 && line_out != line_in) line_out_copy = fcntl(line_out, F_DUPFD_CLOEXEC, 3);
        if (term_slave >= 0) term_copy = fcntl(term_slave, F_DUPFD_CLOEXEC, 3);
    }
    // One descriptor served both directions, so it is closed once.
    if (line_out == line_in) line_out = -1;
    // When the terminal is not on the door's stdio, nothing of the door's
    // holds its slave between exec and the door opening /dev/tty, and the
    // master would read EIO; a copy here keeps it readable.
    if (o.terminal && std_in != term_slave) term_slave_copy = term_slave;
    else close_fd(term_slave);
    for (int* fd : {&line_in, &line_out, &err_fd, &null_fd}) close_fd(*fd);
    if (child < 0) {
        error = std::string("fork failed: ") + std::strerror(errno);
        close_fd(report[0]);
        return;
    }
    int e = 0;
    ssize_t n;
    do n = ::read(report[0], &e, sizeof e);
    while (n < 0 && errno == EINTR);
    close_fd(report[0]);
    // A whole errno means the child never became the door. It is on its way to _exit, so the
    // blocking reap is short.
    if (n == static_cast<ssize_t>(sizeof e)) {
        error = std::string("cannot start ") + binary + ": " + std::strerror(e);
        reap(true);
        return;
    }
    // This descriptor turns readable when the door ends, which wakes pump's poll at once. If the
    // kernel gives none, pump asks waitpid each time instead.
    pidfd = static_cast<int>(syscall(SYS_pidfd_open, child, 0));
}

DoorProcess::~DoorProcess()
{
    // The pid is signalled only while it has not been reaped; after that the number could belong
    // to another process.
    if (child > 0 && !done) {
        kill(child, SIGKILL);
        reap(true);
    }
    close_fd(pidfd);
    close_fd(term_slave_copy);
    close_fd(line_copy);
    close_fd(line_out_copy);
    close_fd(term_copy);
    for (Endpoint* e : {line_end.get(), term_end.get()}) {
        // Compared before read_fd is closed, because close_fd turns it into -1.
        if (e->write_fd != e->read_fd) close_fd(e->write_fd);
        close_fd(e->read_fd);
        e->write_fd = -1;
    }
    if (!stderr_path.empty()) ::unlink(stderr_path.c_str());
}

bool DoorProcess::caller_write(std::string_view bytes) { return write_all(line_end->write_fd, bytes); }

bool DoorProcess::term_write(std::string_view bytes) { return write_all(term_end->write_fd, bytes); }

// Closes the rig's whole side of the line. eof keeps pump away from it, and what was received
// stays in bytes and on the screen.
void DoorProcess::hang_up()
{
    pump(0); // keep what was already sent
    Endpoint& e = *line_end;
    if (e.write_fd != e.read_fd) close_fd(e.write_fd);
    close_fd(e.read_fd);
    e.write_fd = -1;
    e.eof = true;
}

void DoorProcess::close_term()
{
    pump(0);
    Endpoint& e = *term_end;
    close_fd(e.read_fd);
    // The rig's spare slave goes too, or it would keep the terminal's side open after the master
    // has gone.
    close_fd(term_slave_copy);
    e.write_fd = -1;
    e.eof = true;
}

void DoorProcess::resize_term(int rows, int cols)
{
    if (term_end->read_fd < 0) return;
    winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    // Setting the size on the master also has the kernel send SIGWINCH to the terminal's
    // foreground processes. The rig's own screen is resized to match.
    ioctl(term_end->read_fd, TIOCSWINSZ, &ws);
    term_end->screen.resize(rows, cols);
}

// Collects the exit status once. Without block, waitpid returns 0 for a door that still runs, and
// done stays false.
void DoorProcess::reap(bool block)
{
    if (child <= 0 || done) return;
    pid_t r;
    do r = waitpid(child, &status, block ? 0 : WNOHANG);
    while (r < 0 && errno == EINTR);
    if (r == child) done = true;
}

// Waits up to timeout_ms for output or the door's end, then takes all there is. It returns at the
// first event, so it may come back well before the time is up.
void DoorProcess::pump(int timeout_ms)
{
    pollfd fds[3];
    Endpoint* owners[3] = {};
    int n = 0;
    for (Endpoint* e : {line_end.get(), term_end.get()}) {
        // An end with reading off is left alone, so the door's output can pile up until its writes
        // are held up.
        if (e->read_fd < 0 || e->eof || !e->reading) continue;
        fds[n] = {e->read_fd, POLLIN, 0};
        owners[n++] = e;
    }
    int pid_slot = -1;
    // An ended process keeps its pidfd readable; polled after done, it would make each pump return
    // at once.
    if (pidfd >= 0 && !done) {
        pid_slot = n;
        fds[n++] = {pidfd, POLLIN, 0};
    }
    int r = poll(fds, static_cast<nfds_t>(n), timeout_ms);
    if (r <= 0) {
        if (pidfd < 0) reap(false);
        return;
    }
    for (int i = 0; i < n; ++i) {
        if (i == pid_slot) {
            if (fds[i].revents) reap(false);
            continue;
        }
        if (!fds[i].revents) continue;
        Endpoint* e = owners[i];
        char buf[4096];
        // Reads until EAGAIN, which is why the rig's ends must be non-blocking: a blocking one
        // would hang here after its last byte.
        for (;;) {
            ssize_t got = ::read(e->read_fd, buf, sizeof buf);
            if (got > 0) {
                std::string_view chunk(buf, static_cast<std::size_t>(got));
                e->bytes.append(chunk);
                e->screen.feed(chunk);
                std::string replies = e->screen.take_replies();
                // The screen's answers to the door's queries go back chunk by chunk, so a door
                // waiting for one gets it within the same pump.
                if (e->answer && !replies.empty()) write_all(e->write_fd, replies);
                continue;
            }
            if (got < 0 && errno == EINTR) continue;
            if (got < 0 && errno == EAGAIN) break;
            e->eof = true; // EOF, or EIO once the door's side of a pty is closed
            break;
        }
    }
    if (pidfd < 0) reap(false);
}

// The state a timeout's note shows: how the door stands, then each screen that is open or has
// received something.
std::string DoorProcess::picture() const
{
    std::string out = "[ rig ]   the door (pid " + std::to_string(child) + ") ";
    if (!done) out += "still runs\n";
    else if (exit_signal() != 0) out += "was ended by signal " + std::to_string(exit_signal()) + "\n";
    else out += "ended with exit code " + std::to_string(exit_code()) + "\n";
    if (line_end->open() || !line_end->bytes.empty())
        out += note_screen("the caller's screen (" + std::to_string(line_end->bytes.size()) + " bytes received)",
                           line_end->screen.text());
    if (term_end->open() || !term_end->bytes.empty())
        out += note_screen("the sysop's terminal", term_end->screen.text());
    return out;
}

// Pumps and tests cond until it holds or the time is up. cond is tested at least once, even with
// ms at 0.
bool DoorProcess::wait_until(const std::function<bool()>& cond, int ms, std::string_view what)
{
    // Once a wait of stuck_after_ms or more has failed, later ones are cut to stuck_look_ms, so a
    // hung door does not cost the full time at every step.
    const int bound = stuck && ms > stuck_look_ms ? stuck_look_ms : ms;
    long long end = now_ms() + bound;
    for (;;) {
        pump(0);
        if (cond()) return true;
        long long left = end - now_ms();
        if (left <= 0) {
            if (bound >= stuck_after_ms) stuck = true;
            if (bound >= note_from_ms) note_timeout(what, bound, picture());
            return false;
        }
        // Short slices: a condition may look at files as well as output.
        pump(static_cast<int>(left < 20 ? left : 20));
    }
}

// Looks through all the bytes held, so text that came long ago matches at once. The two screen
// waits below see only what stands on the screen now.
bool DoorProcess::wait_caller(std::string_view text, int ms)
{
    return wait_until([&] { return line_end->bytes.find(text) != std::string::npos; }, ms,
                      "\"" + std::string(text) + "\" in the caller's bytes");
}

bool DoorProcess::wait_caller_screen(std::string_view text, int ms)
{
    return wait_until([&] { return line_end->screen.contains(text); }, ms,
                      "\"" + std::string(text) + "\" on the caller's screen");
}

bool DoorProcess::wait_term_screen(std::string_view text, int ms)
{
    return wait_until([&] { return term_end->screen.contains(text); }, ms,
                      "\"" + std::string(text) + "\" on the sysop's terminal");
}

// Returns after the first pump that brings no new bytes, or after ms in all. The door's end also
// wakes a pump early, and counts as quiet if nothing came with it.
void DoorProcess::settle(int quiet_ms, int ms)
{
    long long end = now_ms() + ms;
    for (;;) {
        std::size_t before = line_end->bytes.size() + term_end->bytes.size();
        long long left = end - now_ms();
        if (left <= 0) return;
        pump(static_cast<int>(left < quiet_ms ? left : quiet_ms));
        if (line_end->bytes.size() + term_end->bytes.size() == before) return;
    }
}

namespace {

// What /proc/<pid>/syscall says the process blocks in: a poll of some kind,
// and whether for long (no bound, or one of seconds: a key wait, never one
// of the short pauses on the way to it).
struct Sleep {
    bool polling = false;
    bool long_one = false;
};

// The text is the call's number, then its arguments in hex. A process on the CPU gives the word
// "running" instead, which matches no poll.
Sleep sleep_of(pid_t pid, const std::string& syscall_text)
{
    Sleep s;
    std::istringstream in(syscall_text);
    long nr = -1;
    in >> nr;
    std::string args[3];
    in >> args[0] >> args[1] >> args[2];
    s.polling = nr == SYS_ppoll || nr == SYS_poll || nr == SYS_pselect6;
    if (!s.polling) return s;
    constexpr long long long_s = 3;
    const unsigned long long third = std::strtoull(args[2].c_str(), nullptr, 0);
    if (nr == SYS_poll) {
        // The cast brings back the sign: 0xffffffff becomes -1, a wait without bound.
        const int timeout_ms = static_cast<int>(third);
        s.long_one = timeout_ms < 0 || timeout_ms >= long_s * 1000;
        return s;
    }
    // The third argument of pselect6 is a descriptor set and not its timeout, so its length is not
    // judged.
    if (nr == SYS_pselect6) {
        s.long_one = false;
        return s;
    }
    // A null timespec means no bound.
    if (third == 0) {
        s.long_one = true;
        return s;
    }
    timespec ts {};
    iovec local {&ts, sizeof ts};
    iovec remote {reinterpret_cast<void*>(third), sizeof ts};
    // The timespec lies in the door's memory, so it is copied from there. If that fails the sleep
    // does not count as long; nor does 2.9 s, as only whole seconds are compared.
    if (process_vm_readv(pid, &local, 1, &remote, 1, 0) == static_cast<ssize_t>(sizeof ts))
        s.long_one = ts.tv_sec >= long_s;
    return s;
}

} // namespace

// With naps at 0 any poll is enough. Otherwise the door must be found in one and the same long
// sleep at naps + 1 looks: with 2, the first look sets looks to 1 and the third makes it 3.
bool DoorProcess::wait_blocked(int ms, int naps)
{
    std::string path = "/proc/" + std::to_string(child) + "/syscall";
    long last = -1; // wake-ups at the last look that found a long sleep
    int looks = 0;
    return wait_until(
        [&] {
            // A door that has ended is not asleep, so the wait runs out.
            if (done) return false;
            const Sleep s = sleep_of(child, read_file(path));
            if (naps == 0) return s.polling;
            const long now = voluntary_switches();
            // A changed switch count means the door woke in between, so counting starts again from
            // this look.
            if (!s.long_one || now != last) {
                last = s.long_one ? now : -1;
                looks = s.long_one ? 1 : 0;
                return false;
            }
            return ++looks > naps;
        },
        ms, "the door to sleep in its wait");
}

// How often the door has given up the CPU by itself, as it does for each sleep; -1 when it cannot
// be read.
long DoorProcess::voluntary_switches() const
{
    std::string status = read_file("/proc/" + std::to_string(child) + "/status");
    // The leading newline keeps this from matching inside "nonvoluntary_ctxt_switches:". The text
    // searched for is 25 characters, the offset used below.
    std::size_t at = status.find("\nvoluntary_ctxt_switches:");
    if (at == std::string::npos) return -1;
    return std::strtol(status.c_str() + at + 25, nullptr, 10);
}

void DoorProcess::send_signal(int sig)
{
    if (child > 0 && !done) kill(child, sig);
}

bool DoorProcess::wait_exit(int ms)
{
    if (child <= 0) return false;
    bool ok = wait_until([&] { return done; }, ms, "the door to end");
    // Take what the door wrote just before it ended.
    for (int i = 0; i < 100; ++i) {
        std::size_t before = line_end->bytes.size() + term_end->bytes.size();
        pump(0);
        // Stops at the first pump that adds nothing. The loop's 100 rounds bound it if another
        // process still writes to the line.
        if (line_end->bytes.size() + term_end->bytes.size() == before) break;
    }
    return ok;
}

// -1 while the door runs or when a signal ended it; exit_signal is 0 while it runs or when it
// ended by itself.
int DoorProcess::exit_code() const { return done && WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

int DoorProcess::exit_signal() const { return done && WIFSIGNALED(status) ? WTERMSIG(status) : 0; }

// Asks through the master, which on Linux reports the settings of the pair. Once close_term has
// run the answer is false, so ask before that.
bool DoorProcess::term_restored() const
{
    termios now {};
    if (term_end->read_fd < 0 || tcgetattr(term_end->read_fd, &now) < 0) return false;
    return now.c_iflag == term_start.c_iflag && now.c_oflag == term_start.c_oflag &&
           now.c_cflag == term_start.c_cflag && now.c_lflag == term_start.c_lflag &&
           std::memcmp(now.c_cc, term_start.c_cc, sizeof now.c_cc) == 0;
}

std::string DoorProcess::stderr_text() const { return stderr_path.empty() ? std::string() : read_file(stderr_path); }

} // namespace rig
