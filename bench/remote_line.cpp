// What the caller's line costs and how fast it goes: corvchat serves a
// remote DOOR.SYS call over a pty, a pipe pair, a socket (/H5) or a pty
// named as its serial device, and every figure is taken against `cat` on
// the same kind of connection in the same run:
//   - idle CPU (% of one core) and wake-ups per second at the key prompt,
//     while paging and in the chat with nobody typing;
//   - key-echo latency in the chat through a pty (median, p99);
//   - a 1 MiB ANSI file shown by the door to a pty and a socketpair caller;
//   - the time from a hang-up to the door's exit on each connection.
// Prints `name value` lines; asserts nothing.
//
//   bench_remote_line [seconds]    (default 5 per idle measurement)
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <sstream>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "bench_util.h"

namespace {

namespace fs = std::filesystem;
using bench::now_ms;
using bench::example_screens;
using bench::read_text;

void write_text(const std::string& path, const std::string& text)
{
    std::ofstream(path, std::ios::binary) << text;
}

enum class Kind { pty, pipes, socket, device, cat_pty, cat_socket };

const char* kind_name(Kind k)
{
    switch (k) {
    case Kind::pty: return "pty";
    case Kind::pipes: return "pipes";
    case Kind::socket: return "socket";
    case Kind::device: return "device";
    case Kind::cat_pty: return "pty";
    case Kind::cat_socket: return "socket";
    }
    return "?";
}

// One program under test with the test's ends of its connections.
struct Child {
    pid_t pid = -1;
    int line_read = -1, line_write = -1; // the caller's side
    int term = -1;                       // the sysop's terminal (master), or -1
    std::string got;                     // what the caller received
    std::size_t keep_from = 0;           // bytes before this may be dropped

    ~Child() { stop(); }

    void stop()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
            pid = -1;
        }
        for (int* fd : {&line_read, &line_write, &term}) {
            if (*fd >= 0 && !(fd == &line_write && line_write == line_read)) close(*fd);
            *fd = -1;
        }
    }

    // Reads both ends for up to ms; stops early once text has come.
    bool read_until(const char* text, double ms, std::size_t from = 0)
    {
        double end = now_ms() + ms;
        std::size_t scan = from;
        for (;;) {
            if (text && got.find(text, scan) != std::string::npos) return true;
            if (text && got.size() > scan + std::strlen(text)) scan = got.size() - std::strlen(text);
            double left = end - now_ms();
            if (left <= 0) return false;
            pollfd p[2] = {{line_read, POLLIN, 0}, {term, POLLIN, 0}};
            if (poll(p, 2, static_cast<int>(left) + 1) <= 0) continue;
            char buf[65536];
            if (p[1].revents) {
                ssize_t n = read(term, buf, sizeof buf);
                if (n <= 0) term = -1;
            }
            if (p[0].revents) {
                ssize_t n = read(line_read, buf, sizeof buf);
                if (n <= 0) return false;
                got.append(buf, static_cast<std::size_t>(n));
            }
        }
    }

    // Reads until count more bytes have come; the time it took in ms.
    double read_count(std::size_t count, double ms)
    {
        std::size_t target = got.size() + count;
        double t0 = now_ms();
        while (got.size() < target && now_ms() - t0 < ms) {
            pollfd p {line_read, POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char buf[65536];
            ssize_t n = read(line_read, buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return now_ms() - t0;
    }

    void type(const std::string& keys)
    {
        ssize_t n = write(line_write, keys.data(), keys.size());
        (void)n;
    }
    void sysop_types(const std::string& keys)
    {
        ssize_t n = write(term, keys.data(), keys.size());
        (void)n;
    }

    // The time from closing the caller's side to the exit, in ms.
    double hang_up()
    {
        int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        double t0 = now_ms();
        if (line_write != line_read) close(line_write);
        close(line_read);
        line_read = line_write = -1;
        pollfd p {pidfd, POLLIN, 0};
        poll(&p, 1, 10000);
        double t = now_ms() - t0;
        close(pidfd);
        waitpid(pid, nullptr, 0);
        pid = -1;
        return t;
    }

    std::string proc(const char* file) const { return "/proc/" + std::to_string(pid) + "/" + file; }
};

void make_raw(int fd)
{
    termios t {};
    tcgetattr(fd, &t);
    cfmakeraw(&t);
    tcsetattr(fd, TCSANOW, &t);
}

// Starts corvchat (or cat for the cat kinds) in dir on a connection of the
// given kind; with_term gives it a sysop's terminal.
void start(Child& c, Kind kind, const std::string& dir, bool with_term, bool fast,
           const std::string& cat_file = {}, int* device_slave = nullptr)
{
    int child_in = -1, child_out = -1, handle = -1;
    switch (kind) {
    case Kind::pty:
    case Kind::cat_pty: {
        int m, s;
        openpty(&m, &s, nullptr, nullptr, nullptr);
        if (kind == Kind::cat_pty) make_raw(s);
        c.line_read = c.line_write = m;
        child_in = child_out = s;
        break;
    }
    case Kind::pipes: {
        int in[2], out[2];
        if (pipe(in) < 0 || pipe(out) < 0) return;
        child_in = in[0];
        child_out = out[1];
        c.line_write = in[1];
        c.line_read = out[0];
        break;
    }
    case Kind::socket:
    case Kind::cat_socket: {
        int sv[2];
        socketpair(AF_UNIX, SOCK_STREAM, 0, sv);
        c.line_read = c.line_write = sv[0];
        handle = sv[1];
        break;
    }
    case Kind::device: {
        int m, s;
        char name[128] = {};
        openpty(&m, &s, name, nullptr, nullptr);
        c.line_read = c.line_write = m;
        *device_slave = s; // held open, as a device stays while nobody uses it
        std::string ctl = read_text(dir + "/door.ctl");
        std::string out;
        std::istringstream lines(ctl);
        for (std::string l; std::getline(lines, l);)
            if (l != "FOSSIL") out += l + "\n";
        write_text(dir + "/door.ctl", out + "DEVICE1 " + name + "\n");
        break;
    }
    }
    int term_slave = -1;
    if (with_term) {
        winsize ws {};
        ws.ws_row = 25;
        ws.ws_col = 80;
        openpty(&c.term, &term_slave, nullptr, nullptr, &ws);
    }
    int null_fd = open("/dev/null", O_RDWR);
    std::string binary = CORV_BINARY;
    c.pid = fork();
    if (c.pid == 0) {
        setsid();
        if (term_slave >= 0) ioctl(term_slave, TIOCSCTTY, 0);
        if (handle >= 0) {
            dup2(handle, 5);
            if (kind == Kind::cat_socket) dup2(handle, 1);
        }
        int fallback = term_slave >= 0 ? term_slave : null_fd;
        dup2(child_in >= 0 ? child_in : fallback, 0);
        dup2(child_out >= 0 ? child_out : (kind == Kind::cat_socket ? 1 : fallback), 1);
        dup2(null_fd, 2);
        if (term_slave >= 0) dup2(term_slave, 4); // the sysop's terminal stays open, as a login's does
        for (int fd = 3; fd < 1024; ++fd)
            if ((fd != 5 || handle < 0) && (fd != 4 || term_slave < 0)) close(fd); // no test end leaks in
        if (chdir(dir.c_str()) != 0) _exit(127);
        setenv("TERM", "xterm-256color", 1);
        if (fast) setenv("CORVCHAT_FAST", "1", 1);
        if (kind == Kind::cat_pty || kind == Kind::cat_socket) {
            if (cat_file.empty())
                execlp("cat", "cat", static_cast<char*>(nullptr));
            else
                execlp("cat", "cat", cat_file.c_str(), static_cast<char*>(nullptr));
        } else if (kind == Kind::socket) {
            execl(binary.c_str(), binary.c_str(), "/H5", static_cast<char*>(nullptr));
        } else {
            execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    for (int fd : {child_in, child_out, handle, term_slave, null_fd})
        if (fd >= 0 && fd != c.line_read) close(fd);
    if (child_out >= 0 && child_out != child_in) close(child_out);
}

std::string setup_dir(const std::string& page)
{
    char tmpl[] = "/tmp/corv-bench-XXXXXX";
    std::string dir = mkdtemp(tmpl);
    std::string src = CORV_SOURCE_DIR;
    for (const char* name : {"door.ctl", "DOOR.SYS"})
        fs::copy_file(src + "/examples/remote-doorsys/" + name, dir + "/" + name);
    for (const char* name : example_screens) fs::copy_file(src + "/examples/local/" + name, dir + "/" + name);
    if (!page.empty()) write_text(dir + "/page.ANS", page);
    return dir;
}

double cpu_ms(const Child& c)
{
    std::string sched = read_text(c.proc("schedstat"));
    return std::strtod(sched.c_str(), nullptr) / 1e6;
}

long switches(const Child& c)
{
    std::istringstream in(read_text(c.proc("status")));
    long total = 0;
    for (std::string line; std::getline(in, line);)
        if (line.find("ctxt_switches:") != std::string::npos) total += std::atol(line.c_str() + line.find(':') + 1);
    return total;
}

void measure_idle(Child& c, const std::string& name, double seconds)
{
    double cpu0 = cpu_ms(c);
    long sw0 = switches(c);
    double t0 = now_ms();
    c.read_until(nullptr, seconds * 1000.0);
    double wall = now_ms() - t0;
    std::printf("%s_cpu_percent %.4f\n", name.c_str(), 100.0 * (cpu_ms(c) - cpu0) / wall);
    std::printf("%s_wakeups_per_s %.1f\n", name.c_str(), static_cast<double>(switches(c) - sw0) * 1000.0 / wall);
}

// The time from one key to its echo, in us.
double one_echo(Child& c, const char* key)
{
    c.read_until(nullptr, 5); // the program falls asleep again first
    std::size_t mark = c.got.size();
    double t0 = now_ms();
    c.type(key);
    while (c.got.find(key, mark) == std::string::npos && now_ms() - t0 < 2000) {
        pollfd p {c.line_read, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        ssize_t n = read(c.line_read, buf, sizeof buf);
        if (n <= 0) break;
        c.got.append(buf, static_cast<std::size_t>(n));
    }
    return (now_ms() - t0) * 1000.0;
}

struct Latency {
    double median = 0, p99 = 0;
};

Latency latency_of(std::vector<double> us)
{
    std::sort(us.begin(), us.end());
    return {us[us.size() / 2], us[us.size() * 99 / 100]};
}

// Keys go to the door and to cat in turns, so both meet the machine in the
// same state (its speed moves from second to second here).
std::pair<Latency, Latency> echo_latency(Child& door, Child& cat, int keys)
{
    std::vector<double> door_us, cat_us;
    for (int i = 0; i < keys; ++i) {
        const char* key = i % 10 == 9 ? " " : "a";
        door_us.push_back(one_echo(door, key));
        cat_us.push_back(one_echo(cat, key));
    }
    return {latency_of(door_us), latency_of(cat_us)};
}

// Real art when the corpus is there, else one coloured line over and over;
// the figures say which (once), since the two do not compare.
std::string big_ansi()
{
    std::string art = read_text(std::string(CORV_TESTDATA) + "/ansi/ansilove-bs-alove.ans");
    if (art.find('\x1A') != std::string::npos) art.resize(art.find('\x1A'));
    static bool said = false;
    if (!said) std::printf("remote_display_input %s\n", art.empty() ? "generated" : "corpus");
    said = true;
    if (art.empty()) art = "\x1B[1;33mcorvchat \x1B[0;36mbench line\r\n";
    std::string big;
    while (big.size() < (1u << 20)) big += art;
    big.resize(1u << 20);
    return big;
}

void idle_and_latency(double seconds)
{
    std::string dir = setup_dir({});
    Child door;
    start(door, Kind::pty, dir, true, false);
    if (!door.read_until("[ENTER] to continue", 15000)) {
        std::printf("remote_start failed %zu\n", door.got.size());
        std::fwrite(door.got.data(), 1, door.got.size(), stderr);
        return;
    }
    door.read_until(nullptr, 300);
    measure_idle(door, "remote_pty_key_prompt", seconds);
    door.type("\r");
    door.read_until("Enter a reason to chat :", 5000);
    std::size_t mark = door.got.size();
    door.type("bench\r");
    door.read_until("! ", 5000, mark);
    measure_idle(door, "remote_pty_paging", std::min(seconds, 6.0));
    door.sysop_types("x");
    if (!door.read_until("You are in live chat", 5000)) std::printf("remote_pty_chat_not_reached 1\n");
    door.read_until(nullptr, 300);
    measure_idle(door, "remote_pty_chat", seconds);

    Child cat;
    start(cat, Kind::cat_pty, dir, false, false);
    cat.read_until(nullptr, 200);
    auto [door_echo, cat_echo] = echo_latency(door, cat, 1000);
    door.stop();
    measure_idle(cat, "cat_pty", seconds);
    cat.stop();
    std::printf("remote_pty_echo_median_us %.1f\n", door_echo.median);
    std::printf("remote_pty_echo_p99_us %.1f\n", door_echo.p99);
    std::printf("cat_pty_echo_median_us %.1f\n", cat_echo.median);
    std::printf("cat_pty_echo_p99_us %.1f\n", cat_echo.p99);
    std::printf("echo_median_vs_cat %.2f\n", door_echo.median / cat_echo.median);
    std::printf("echo_p99_vs_cat %.2f\n", door_echo.p99 / cat_echo.p99);
    fs::remove_all(dir);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// One showing of the page by the door; its bytes per second and CPU ms.
bool door_display_once(Kind k, const std::string& dir, double& rate, double& cpu)
{
    Child door;
    start(door, k, dir, false, true);
    if (!door.read_until("[ENTER] to continue", 15000)) return false;
    door.read_until(nullptr, 100);
    std::size_t mark = door.got.size();
    double cpu0 = cpu_ms(door);
    double t0 = now_ms();
    door.type("\r");
    if (!door.read_until("Enter a reason to chat :", 60000, mark)) return false;
    double ms = now_ms() - t0;
    cpu = cpu_ms(door) - cpu0;
    rate = static_cast<double>(door.got.size() - mark) / (ms / 1000.0);
    return true;
}

double cat_display_once(Kind k, const std::string& dir, std::size_t size)
{
    Child cat;
    start(cat, k == Kind::pty ? Kind::cat_pty : Kind::cat_socket, dir, false, false, dir + "/page.ANS");
    double ms = cat.read_count(size, 60000);
    return static_cast<double>(size) / (ms / 1000.0);
}

// This machine's speed moves from run to run: door and cat take turns, and
// the medians of the rounds are printed.
void display_throughput()
{
    constexpr int rounds = 7;
    std::string page = big_ansi();
    std::string dir = setup_dir(page);
    for (Kind k : {Kind::pty, Kind::socket}) {
        std::vector<double> door_rates, cat_rates, ratios, cpus;
        for (int round = 0; round < rounds; ++round) {
            double rate = 0, cpu = 0;
            if (!door_display_once(k, dir, rate, cpu)) continue;
            double cat_rate = cat_display_once(k, dir, page.size());
            door_rates.push_back(rate);
            cat_rates.push_back(cat_rate);
            ratios.push_back(rate / cat_rate);
            cpus.push_back(cpu);
        }
        std::printf("remote_display_%s_cpu_ms %.1f\n", kind_name(k), median(cpus));
        std::printf("remote_display_%s_MiB_per_s %.2f\n", kind_name(k), median(door_rates) / 1048576.0);
        std::printf("cat_%s_MiB_per_s %.2f\n", kind_name(k), median(cat_rates) / 1048576.0);
        std::printf("remote_display_%s_vs_cat %.3f\n", kind_name(k), median(ratios));
        std::sort(ratios.begin(), ratios.end());
        if (!ratios.empty())
            std::printf("remote_display_%s_vs_cat_range %.3f-%.3f\n", kind_name(k), ratios.front(), ratios.back());
    }
    fs::remove_all(dir);
}

void hang_up_times()
{
    std::string page = big_ansi();
    for (Kind k : {Kind::pty, Kind::pipes, Kind::socket, Kind::device}) {
        for (bool mid_output : {false, true}) {
            std::string dir = setup_dir(mid_output ? page : std::string());
            Child door;
            int device_slave = -1;
            start(door, k, dir, false, true, {}, &device_slave);
            if (!door.read_until("[ENTER] to continue", 15000)) continue;
            door.read_until(nullptr, 100);
            if (mid_output) {
                door.type("\r");
                door.read_count(100000, 5000);
            }
            double ms = door.hang_up();
            if (device_slave >= 0) close(device_slave);
            std::printf("remote_hangup_%s%s_exit_ms %.2f\n", kind_name(k), mid_output ? "_mid_output" : "_key_wait", ms);
            fs::remove_all(dir);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
    signal(SIGPIPE, SIG_IGN);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // CORV_BENCH_ONLY=display (or idle, hangup) runs one part alone.
    const char* only = std::getenv("CORV_BENCH_ONLY");
    auto wanted = [only](const char* part) { return !only || std::strcmp(only, part) == 0; };
    if (wanted("idle")) idle_and_latency(seconds);
    if (wanted("display")) display_throughput();
    if (wanted("hangup")) hang_up_times();
    return 0;
}
