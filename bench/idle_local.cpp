// What a waiting door costs: corvchat runs a local call on a pty (the pty is
// the sysop's terminal). At the credits prompt and again in the live chat it
// is left alone for a while, and its CPU time and voluntary context switches
// are read from /proc; then keys are typed in the chat and the time until
// the echo comes back is taken. Prints `name value` lines; asserts nothing.
//
// The start itself is bench_local_start's figure.
//
//   bench_idle_local [seconds]    (default 3 per idle measurement)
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
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench_util.h"

namespace {

namespace fs = std::filesystem;
using bench::now_ms;
using bench::example_screens;
using bench::read_text;

int master = -1;
pid_t door = -1;
std::string seen; // everything the door drew so far

// Reads what the door drew for up to ms; stops early once text shows.
bool read_until(const char* text, double ms)
{
    double end = now_ms() + ms;
    for (;;) {
        if (text && seen.find(text) != std::string::npos) return true;
        double left = end - now_ms();
        if (left <= 0) return false;
        pollfd p {master, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left) + 1) <= 0) continue;
        char buf[4096];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<std::size_t>(n));
    }
}

// CPU time on the door's account, in ms: the scheduler's figure in ns when
// there is one, else clock ticks.
double cpu_ms()
{
    std::string sched = read_text("/proc/" + std::to_string(door) + "/schedstat");
    if (!sched.empty()) return std::strtod(sched.c_str(), nullptr) / 1e6;
    std::string stat = read_text("/proc/" + std::to_string(door) + "/stat");
    std::istringstream in(stat.substr(stat.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && in >> field; ++i) {
        if (i == 14) utime = std::atoll(field.c_str());
        if (i == 15) stime = std::atoll(field.c_str());
    }
    return static_cast<double>(utime + stime) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

long status_field(const char* name)
{
    std::istringstream in(read_text("/proc/" + std::to_string(door) + "/status"));
    std::string line;
    std::string key = std::string(name) + ":";
    while (std::getline(in, line))
        if (line.rfind(key, 0) == 0) return std::atol(line.c_str() + key.size());
    return -1;
}

// Leaves the door alone for seconds and prints what it cost.
void measure_idle(const char* name, double seconds)
{
    double cpu0 = cpu_ms();
    long sw0 = status_field("voluntary_ctxt_switches");
    double t0 = now_ms();
    read_until(nullptr, seconds * 1000.0);
    double wall = now_ms() - t0;
    double cpu = cpu_ms() - cpu0;
    long sw = status_field("voluntary_ctxt_switches") - sw0;
    std::printf("%s_cpu_percent %.3f\n", name, 100.0 * cpu / wall);
    std::printf("%s_wakeups_per_s %.1f\n", name, static_cast<double>(sw) * 1000.0 / wall);
}

void type(const char* keys)
{
    ssize_t n = write(master, keys, std::strlen(keys));
    (void)n;
}

// Time from writing one key to the first byte of its echo.
double echo_ms(const char* key)
{
    // Let the door fall asleep again first: a key must wake it.
    read_until(nullptr, 30);
    double t0 = now_ms();
    type(key);
    pollfd p {master, POLLIN, 0};
    if (poll(&p, 1, 2000) <= 0) return -1;
    double t = now_ms() - t0;
    char buf[4096];
    ssize_t n = read(master, buf, sizeof buf);
    if (n > 0) seen.append(buf, static_cast<std::size_t>(n));
    return t;
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    if (seconds <= 0) seconds = 3.0;

    char dir_template[] = "/tmp/corv-bench-XXXXXX";
    if (!mkdtemp(dir_template)) return 1;
    std::string dir = dir_template;
    std::ofstream(dir + "/door.ctl") << "BBSTYPE LOCAL\r\n";
    std::error_code ec;
    for (const char* name : example_screens)
        fs::copy_file(std::string(CORV_SOURCE_DIR) + "/examples/local/" + name, dir + "/" + name, ec);

    winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    door = forkpty(&master, nullptr, nullptr, &ws);
    if (door < 0) {
        std::perror("forkpty");
        return 1;
    }
    if (door == 0) {
        if (chdir(dir.c_str()) < 0) _exit(127);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("CORVCHAT_FAST");
        execl(CORV_BINARY, CORV_BINARY, static_cast<char*>(nullptr));
        _exit(127);
    }

    bool ok = read_until("continue", 10000);
    if (ok) {
        measure_idle("idle_local", seconds);

        // Into the chat: the credits key, a reason, and the sysop's answer
        // waiting when the first beep ends.
        type("\r");
        ok = read_until("reason", 10000);
        type("abc\rH");
        ok = ok && read_until("live chat", 10000);
    }
    if (ok) {
        measure_idle("idle_chat", seconds);
        std::vector<double> times;
        for (int i = 0; i < 40; ++i) {
            double t = echo_ms(i % 2 ? "\b" : "a");
            if (t >= 0) times.push_back(t);
        }
        if (!times.empty()) {
            std::sort(times.begin(), times.end());
            std::printf("chat_key_echo_ms_median %.3f\n", times[times.size() / 2]);
            std::printf("chat_key_echo_ms_max %.3f\n", times.back());
        }
        std::printf("peak_rss_kb %ld\n", status_field("VmHWM"));
        type("\x1b");
    }
    if (!ok) std::fprintf(stderr, "bench_idle_local: the door did not reach the expected screen\n");

    int status = 0;
    double end = now_ms() + 5000;
    while (waitpid(door, &status, WNOHANG) == 0) {
        if (now_ms() > end) {
            kill(door, SIGKILL);
            waitpid(door, &status, 0);
            break;
        }
        read_until(nullptr, 20);
    }
    close(master);
    fs::remove_all(dir, ec);
    return ok ? 0 : 1;
}
