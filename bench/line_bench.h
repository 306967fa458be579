// The caller's line benchmarks' shared parts: a program (corvchat or cat)
// started on one kind of line, with or without a sysop's terminal, pinned to
// its own core while this process reads on another; the reader; the
// readiness and the start of a measured transfer, the same for both
// programs; and the figures' statistics.
#pragma once

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "bench_util.h"

namespace bench {

namespace fs = std::filesystem;

// The measured program runs on one core and this reader on another, the
// same two for the door and for cat, so neither meets a different machine.
inline constexpr int program_core = 2;
inline constexpr int reader_core = 3;

inline bool pin_to(int core)
{
    if (core >= static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN))) return false;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(core, &set);
    return sched_setaffinity(0, sizeof set, &set) == 0;
}

inline void write_text(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

// The kinds of caller's line, for the door and for cat alike.
enum class Line {
    pty,    // stdin/stdout are a pty (the door's FOSSIL back end on its inherited line)
    pipes,  // stdin/stdout are two pipes
    socket, // a socketpair; the door has it as /H5, cat as stdin/stdout
    device, // a pty slave the program opens by its path (the door: DEVICE1, built-in driver)
};

inline const char* line_name(Line l)
{
    switch (l) {
    case Line::pty: return "pty";
    case Line::pipes: return "pipes";
    case Line::socket: return "socket";
    case Line::device: return "device";
    }
    return "?";
}

// A remote DOOR.SYS call's folder: the example door.ctl and DOOR.SYS (no RIP
// probe: its wait for an answer is no part of any figure), the example
// screens, and page.ANS as given (the display the figures are about).
inline std::string remote_dir(const std::string& page)
{
    char tmpl[] = "/tmp/corv-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string src = CORV_SOURCE_DIR;
    for (const char* name : {"door.ctl", "DOOR.SYS"})
        fs::copy_file(src + "/examples/remote-doorsys/" + name, dir + "/" + name);
    for (const char* name : example_screens) fs::copy_file(src + "/examples/local/" + name, dir + "/" + name);
    write_text(dir + "/door.ctl", read_text(dir + "/door.ctl") + "RIPCHECK OFF\n");
    if (!page.empty()) write_text(dir + "/page.ANS", page);
    return dir;
}

// door.ctl's back end, set before every start (a folder serves every kind
// of line in turn): the built-in driver on device_path, or FOSSIL on the
// inherited line when device_path is empty.
inline void set_back_end(const std::string& dir, const std::string& device_path, bool telnet = false)
{
    std::istringstream lines(read_text(dir + "/door.ctl"));
    std::string out;
    for (std::string l; std::getline(lines, l);)
        if (l != "FOSSIL" && l != "TELNET" && l.rfind("DEVICE1", 0) != 0) out += l + "\n";
    out += device_path.empty() ? "FOSSIL\n" : "DEVICE1 " + device_path + "\n";
    if (telnet) out += "TELNET\n";
    write_text(dir + "/door.ctl", out);
}

struct Launch {
    Line line = Line::pty;
    bool terminal = false;          // a sysop's terminal (a pty, the controlling one)
    bool door = true;               // corvchat, else cat
    std::string dir;                // the door's folder (door.ctl naming the device for Line::device)
    std::string cat_file;           // cat: the file after its stdin ("cat - file"); empty: "cat"
    bool cat_raw = false;           // cat on a pty: raw (an echo), else lines (so ^D ends its stdin)
    bool telnet = false;            // the door: TELNET in door.ctl (a socket a BBS passes on raw)
    std::vector<std::string> env;   // NAME=value for the door
};

// One running program with this process's ends of its connections.
struct Prog {
    pid_t pid = -1;
    Line line = Line::pty;
    bool door = true;
    int line_fd = -1;   // the caller's side: read (and write, but for pipes)
    int to_line = -1;   // pipes: the write end towards the program
    int control = -1;   // cat on pipes or a device: its stdin, apart from the line
    int term = -1;      // the sysop's terminal's master, or -1
    int held = -1;      // a slave kept open (device, terminal) so the master never reads EIO
    int held_term = -1;
    std::string got;    // what came over the caller's line
    std::size_t term_bytes = 0;
    rusage usage {};
    bool reaped = false;

    Prog() = default;
    Prog(const Prog&) = delete;
    Prog& operator=(const Prog&) = delete;
    ~Prog() { stop(); }

    void close_all()
    {
        for (int* fd : {&line_fd, &to_line, &control, &term, &held, &held_term}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
    }

    void stop()
    {
        if (pid > 0 && !reaped) {
            kill(pid, SIGKILL);
            wait4(pid, nullptr, 0, &usage);
            reaped = true;
        }
        close_all();
    }

    // Reads what is there on the line and the terminal, waiting up to ms
    // for the first of it. False once the line is closed.
    bool pump(int ms)
    {
        pollfd p[2] = {{line_fd, POLLIN, 0}, {term, POLLIN, 0}};
        if (poll(p, 2, ms) <= 0) return true;
        char buf[65536];
        if (p[1].revents) {
            ssize_t n = read(term, buf, sizeof buf);
            if (n > 0) term_bytes += static_cast<std::size_t>(n);
            else if (n == 0 || errno != EAGAIN) {
                close(term); // the door closed its terminal (EIO): nothing more to drain
                term = -1;
            }
        }
        if (p[0].revents) {
            ssize_t n = read(line_fd, buf, sizeof buf);
            if (n > 0) got.append(buf, static_cast<std::size_t>(n));
            else if (n <= 0 && errno != EAGAIN && errno != EINTR) return false;
        }
        return true;
    }

    // Reads until text has come after from, up to ms.
    bool read_until(const std::string& text, double ms, std::size_t from = 0)
    {
        double end = now_ms() + ms;
        std::size_t scan = from;
        for (;;) {
            if (got.find(text, scan) != std::string::npos) return true;
            if (got.size() > scan + text.size()) scan = got.size() - text.size();
            double left = end - now_ms();
            if (left <= 0) return false;
            if (!pump(static_cast<int>(left) + 1)) return got.find(text, scan) != std::string::npos;
        }
    }

    // Reads until count bytes in all have come, up to ms.
    bool read_to(std::size_t count, double ms)
    {
        double end = now_ms() + ms;
        while (got.size() < count) {
            double left = end - now_ms();
            if (left <= 0) return false;
            if (!pump(static_cast<int>(left) + 1)) return got.size() >= count;
        }
        return true;
    }

    // Reads until nothing comes for quiet_ms (or ms in all).
    void settle(int quiet_ms, double ms)
    {
        double end = now_ms() + ms;
        while (now_ms() < end) {
            std::size_t before = got.size() + term_bytes;
            pump(quiet_ms);
            if (got.size() + term_bytes == before) return;
        }
    }

    void type(const std::string& keys)
    {
        int fd = to_line >= 0 ? to_line : line_fd;
        ssize_t n = write(fd, keys.data(), keys.size());
        (void)n;
    }
    void sysop_types(const std::string& keys)
    {
        ssize_t n = write(term, keys.data(), keys.size());
        (void)n;
    }

    // Closes the caller's side (a hang-up) and waits for the end, up to ms;
    // the time it took.
    double hang_up(double ms)
    {
        double t0 = now_ms();
        for (int* fd : {&line_fd, &to_line, &control, &held}) {
            if (*fd >= 0) close(*fd);
            *fd = -1;
        }
        return wait_end(ms) ? now_ms() - t0 : -1;
    }

    // Waits for the program to end (reading its terminal meanwhile), up to
    // ms; then usage holds what it used. Killed past ms.
    bool wait_end(double ms)
    {
        // The end is seen on a pidfd, at once, not at the next look.
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        const double end = now_ms() + ms;
        bool line_open = line_fd >= 0; // the end of the line seen once is not polled again
        while (!reaped) {
            int status = 0;
            if (wait4(pid, &status, WNOHANG, &usage) == pid) {
                reaped = true;
                break;
            }
            const double left = end - now_ms();
            if (left <= 0) {
                stop();
                break;
            }
            pollfd fds[3] = {{pidfd, POLLIN, 0}, {line_open ? line_fd : -1, POLLIN, 0}, {term, POLLIN, 0}};
            if (poll(fds, 3, static_cast<int>(left) + 1) > 0 && (fds[1].revents || fds[2].revents))
                line_open = pump(0) && line_open;
        }
        if (pidfd >= 0) close(pidfd);
        return now_ms() <= end;
    }

    // CPU time so far (the scheduler's ns) in ms, and voluntary switches.
    double cpu_ms() const { return bench::process_cpu_ms(pid); }
    long voluntary_switches() const { return bench::process_voluntary_switches(pid); }
    double used_cpu_ms() const
    {
        auto ms = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1000.0 + t.tv_usec / 1000.0; };
        return ms(usage.ru_utime) + ms(usage.ru_stime);
    }
};

inline void set_mode(int fd, bool lines)
{
    termios t {};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    if (lines) t.c_lflag |= ICANON; // no echo, no output processing: the bytes as cat writes them
    tcsetattr(fd, TCSANOW, &t);
}

inline void no_inherit(int fd)
{
    if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
}

// Starts the program of launch; false when something could not be made.
inline bool start(Prog& p, const Launch& s)
{
    p.line = s.line;
    p.door = s.door;
    int in = -1, out = -1, handle = -1;
    std::string device_path;
    switch (s.line) {
    case Line::pty: {
        int m, sl;
        if (openpty(&m, &sl, nullptr, nullptr, nullptr) < 0) return false;
        if (!s.door) set_mode(sl, !s.cat_raw);
        p.line_fd = m;
        in = out = sl;
        break;
    }
    case Line::pipes: {
        int a[2], b[2];
        if (pipe2(a, O_CLOEXEC) < 0 || pipe2(b, O_CLOEXEC) < 0) return false;
        in = a[0];
        out = b[1];
        p.to_line = a[1];
        p.line_fd = b[0];
        break;
    }
    case Line::socket: {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) < 0) return false;
        p.line_fd = sv[0];
        handle = sv[1];
        if (!s.door) in = out = sv[1];
        break;
    }
    case Line::device: {
        // The program opens the slave by its path; the slave held here keeps
        // the master readable until then, as a serial device is there while
        // nobody has it open.
        int m, sl;
        char name[128] = {};
        if (openpty(&m, &sl, name, nullptr, nullptr) < 0) return false;
        set_mode(sl, false);
        p.line_fd = m;
        p.held = sl;
        device_path = name;
        break;
    }
    }
    if (!s.door && (s.line == Line::device)) {
        int a[2];
        if (pipe2(a, O_CLOEXEC) < 0) return false;
        in = a[0];
        p.control = a[1];
    }
    int term_slave = -1;
    if (s.terminal) {
        winsize ws {};
        ws.ws_row = 25;
        ws.ws_col = 80;
        if (openpty(&p.term, &term_slave, nullptr, nullptr, &ws) < 0) return false;
        fcntl(p.term, F_SETFL, fcntl(p.term, F_GETFL) | O_NONBLOCK);
    }
    if (s.door) set_back_end(s.dir, device_path, s.telnet);
    for (int fd : {p.line_fd, p.to_line, p.control, p.term, p.held}) no_inherit(fd);
    int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
    // CORV_BENCH_DOOR names another corvchat to measure (an older build,
    // for figures before and after a change in the same way).
    const char* other_door = std::getenv("CORV_BENCH_DOOR");
    std::string binary = other_door && *other_door ? other_door : CORV_BINARY;
    std::vector<std::string> env_copy = s.env;
    p.pid = fork();
    if (p.pid == 0) {
        pin_to(program_core);
        setsid();
        if (term_slave >= 0) ioctl(term_slave, TIOCSCTTY, 0);
        if (s.line == Line::device && !s.door) {
            out = open(device_path.c_str(), O_WRONLY | O_NOCTTY);
            if (out < 0) _exit(126);
        }
        int fallback = term_slave >= 0 ? term_slave : null_fd;
        // dup2 onto itself would keep the close-on-exec flag.
        if (s.door && handle == 5) fcntl(5, F_SETFD, 0);
        else if (s.door && handle >= 0) dup2(handle, 5);
        dup2(in >= 0 ? in : fallback, 0);
        dup2(out >= 0 ? out : fallback, 1);
        dup2(null_fd, 2);
        for (int fd = 3; fd < 1024; ++fd)
            if (!(fd == 5 && s.door && handle >= 0)) close(fd);
        if (!s.dir.empty() && chdir(s.dir.c_str()) != 0) _exit(127);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        // The door's console socket goes in its own folder (and with it),
        // not in the run folder of whoever runs the benchmark; a door that
        // is killed at the end leaves its socket there.
        if (!s.dir.empty()) setenv("XDG_RUNTIME_DIR", s.dir.c_str(), 1);
        for (std::string& e : env_copy) putenv(e.data());
        if (!s.door) {
            if (s.cat_file.empty()) execlp("cat", "cat", static_cast<char*>(nullptr));
            else execlp("cat", "cat", "-", s.cat_file.c_str(), static_cast<char*>(nullptr));
        } else if (s.line == Line::socket) {
            execl(binary.c_str(), binary.c_str(), "/H5", static_cast<char*>(nullptr));
        } else {
            execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    for (int fd : {in, out, handle, null_fd})
        if (fd >= 0) close(fd);
    if (term_slave >= 0) p.held_term = term_slave; // the door opens /dev/tty itself, later
    return p.pid > 0;
}

// Readiness and the start of the measured transfer, the same for both:
// the door is ready at the screen before the display (the credits' prompt,
// and quiet), cat once its first echo came back; the transfer starts with
// the first byte written (the door's Enter) or the end of cat's stdin (cat
// then goes on to the file).
inline bool ready(Prog& p)
{
    if (p.door) {
        if (!p.read_until("[ENTER] to continue", 10000)) return false;
        p.settle(30, 1000);
        return true;
    }
    const std::string probe = p.line == Line::pty ? "r\n" : "r";
    if (p.control >= 0) {
        ssize_t n = write(p.control, probe.data(), probe.size());
        (void)n;
    } else {
        p.type(probe);
    }
    return p.read_until(probe, 5000);
}

// count doors on ptys in one folder, their consoles in runtime's run folder,
// each at its credits: -1, or the number of the one that did not start.
inline int start_doors(std::vector<std::unique_ptr<Prog>>& doors, int count, const std::string& dir,
                       const std::string& runtime)
{
    for (int i = 0; i < count; ++i) {
        auto p = std::make_unique<Prog>();
        Launch launch;
        launch.line = Line::pty;
        launch.dir = dir;
        launch.env = {"XDG_RUNTIME_DIR=" + runtime};
        if (!start(*p, launch) || !ready(*p)) return i;
        doors.push_back(std::move(p));
    }
    return -1;
}

inline void begin_transfer(Prog& p)
{
    if (p.door) {
        p.type("\r");
        return;
    }
    if (p.control >= 0) {
        close(p.control);
        p.control = -1;
    } else if (p.line == Line::pty) {
        p.type("\x04"); // VEOF at the start of a line: cat's read gives 0
    } else if (p.line == Line::pipes) {
        close(p.to_line);
        p.to_line = -1;
    } else {
        shutdown(p.line_fd, SHUT_WR);
    }
}

// Statistics over rounds.
struct Stats {
    double median = 0, min = 0, max = 0;
    std::size_t n = 0;
};

inline double percentile(std::vector<double> v, double q)
{
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    std::size_t at = static_cast<std::size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(at, v.size() - 1)];
}

inline Stats stats(const std::vector<double>& v)
{
    Stats s;
    s.n = v.size();
    if (v.empty()) return s;
    s.median = percentile(v, 0.5);
    s.min = *std::min_element(v.begin(), v.end());
    s.max = *std::max_element(v.begin(), v.end());
    return s;
}

// Prints name, name_range (min-max), with the precision given.
inline void print_stat(const std::string& name, const Stats& s, int digits = 2)
{
    std::printf("%s %.*f\n", name.c_str(), digits, s.median);
    std::printf("%s_range %.*f-%.*f\n", name.c_str(), digits, s.min, digits, s.max);
}

} // namespace bench
