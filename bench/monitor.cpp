// What corvchat --monitor costs with 64 doors in its run folder, and how
// soon it rings:
//   - the 64 doors' idle CPU (their sum and per door) and wake-ups without
//     a monitor, then with one watching them all;
//   - the monitor's own idle CPU and wake-ups (target: at most 0.05% of a
//     core);
//   - from a page's line in page.log (its write seen by inotify) to the
//     monitor's BEL on its pty, for pages on several doors in turn (target:
//     at most 100 ms).
//
//   bench_monitor [seconds] [doors]    (defaults 3 and 64)
#include <sys/inotify.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "line_bench.h"
#include "terminal_program.h"

namespace {

using namespace bench;

constexpr int monitor_core = 4;
constexpr int page_rounds = 5;

using Monitor = TerminalProgram;

struct Doors {
    std::vector<std::unique_ptr<Prog>> progs;

    double cpu_ms() const
    {
        double sum = 0;
        for (const auto& p : progs) sum += p->cpu_ms();
        return sum;
    }
    long switches() const
    {
        long sum = 0;
        for (const auto& p : progs) sum += p->voluntary_switches();
        return sum;
    }
};

void print_doors_idle(const char* name, const Doors& doors, double seconds, Monitor* monitor)
{
    const double cpu0 = doors.cpu_ms(), mcpu0 = monitor ? monitor->cpu_ms() : 0;
    const long sw0 = doors.switches(), msw0 = monitor ? monitor->voluntary_switches() : 0;
    const double t0 = now_ms();
    while (now_ms() - t0 < seconds * 1000.0) {
        if (monitor) {
            pollfd p {monitor->master, POLLIN, 0};
            poll(&p, 1, 100);
            monitor->take();
        } else {
            usleep(100000);
        }
    }
    const double wall = now_ms() - t0;
    const double n = static_cast<double>(doors.progs.size());
    std::printf("monitor_idle_doors_%s_cpu_percent %.4f\n", name, 100.0 * (doors.cpu_ms() - cpu0) / wall);
    std::printf("monitor_idle_door_%s_cpu_percent_each %.5f\n", name, 100.0 * (doors.cpu_ms() - cpu0) / wall / n);
    std::printf("monitor_idle_doors_%s_wakeups_per_s %.1f\n", name,
                static_cast<double>(doors.switches() - sw0) * 1000.0 / wall);
    if (monitor) {
        std::printf("monitor_idle_cpu_percent %.4f\n", 100.0 * (monitor->cpu_ms() - mcpu0) / wall);
        std::printf("monitor_idle_wakeups_per_s %.2f\n",
                    static_cast<double>(monitor->voluntary_switches() - msw0) * 1000.0 / wall);
    }
}

// A page on door p: its reason typed; the time of page.log's write (seen
// through inotify on the folder) to the monitor's next BEL, ms (-1: none).
double page_to_ring(Prog& p, Monitor& monitor, int watch_fd)
{
    p.type("\r");
    if (!p.read_until("Enter a reason to chat :", 5000)) return -1;
    char drain[4096];
    while (read(watch_fd, drain, sizeof drain) > 0) {
    }
    monitor.take();
    const std::size_t bells_before = monitor.bells.size();
    p.type("Need help\r");
    double logged = -1;
    const double end = now_ms() + 5000;
    while (now_ms() < end && monitor.bells.size() == bells_before) {
        pollfd fds[3] = {{watch_fd, POLLIN, 0}, {monitor.master, POLLIN, 0}, {p.line_fd, POLLIN, 0}};
        poll(fds, 3, 100);
        if (fds[0].revents) {
            alignas(inotify_event) char buf[4096];
            const ssize_t n = read(watch_fd, buf, sizeof buf);
            for (ssize_t at = 0; at < n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(buf + at);
                if (logged < 0 && e->len && std::string(e->name) == "page.log") logged = now_ms();
                at += static_cast<ssize_t>(sizeof(inotify_event) + e->len);
            }
        }
        if (fds[1].revents) monitor.take();
        if (fds[2].revents) p.pump(0);
    }
    if (logged < 0 || monitor.bells.size() == bells_before) return -1;
    return std::max(0.0, monitor.bells[bells_before] - logged);
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const int count = argc > 2 ? std::atoi(argv[2]) : 64;
    const std::string dir = remote_dir({});
    const std::string runtime = dir + "/run";
    mkdir(runtime.c_str(), 0700);
    const std::string folder = runtime + "/corvchat";

    Doors doors;
    if (const int failed = start_doors(doors.progs, count, dir, runtime); failed >= 0) {
        std::printf("monitor_doors_failed %d\n", failed);
        fs::remove_all(dir);
        return 1;
    }
    std::printf("monitor_doors %d\n", count);
    print_doors_idle("none", doors, seconds, nullptr);

    // The monitor remembers the doors' folders in a state file: the bench's own.
    setenv("XDG_STATE_HOME", (dir + "/state").c_str(), 1);
    Monitor monitor;
    if (!monitor.start({"--monitor", "--dir", folder}, monitor_core) || !monitor.settle(500, 200, 10000)) {
        std::printf("monitor_start_failed 1\n");
        fs::remove_all(dir);
        return 1;
    }
    print_doors_idle("watched", doors, seconds, &monitor);

    const int watch_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(watch_fd, dir.c_str(), IN_MODIFY | IN_CREATE);
    std::vector<double> delays;
    for (int round = 0; round < page_rounds && round < count; ++round) {
        const double ms = page_to_ring(*doors.progs[static_cast<std::size_t>(round)], monitor, watch_fd);
        if (ms >= 0) delays.push_back(ms);
    }
    close(watch_fd);
    std::printf("monitor_pages %d\n", std::min(page_rounds, count));
    std::printf("monitor_pages_rung %zu\n", delays.size());
    if (!delays.empty()) print_stat("monitor_page_log_to_ring_ms", stats(delays));

    for (auto& p : doors.progs) p->stop();
    fs::remove_all(dir);
    return 0;
}
