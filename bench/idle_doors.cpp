// What a node full of idle callers costs: 200 doors at the credits' key
// prompt, each on its own socket (/H5, as a telnet BBS hands them over),
// against 200 cats idle on the same kind of socket, started and measured
// the same way in the same run:
//   - their CPU in all (percent of one core) and wake-ups per second, in
//     windows that take turns (doors, cats, doors...), medians with range;
//   - the sum of their proportional set sizes (PSS, smaps_rollup), which
//     shares what they share, and one's private memory.
// Prints `name value` lines; asserts nothing.
//
//   bench_idle_doors [seconds] [count]    (defaults 3 and 200)
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "line_bench.h"

namespace {

using namespace bench;

using Group = std::vector<std::unique_ptr<Prog>>;

double group_cpu_ms(const Group& g)
{
    double sum = 0;
    for (const auto& p : g) sum += p->cpu_ms();
    return sum;
}

long group_switches(const Group& g)
{
    long sum = 0;
    for (const auto& p : g) sum += p->voluntary_switches();
    return sum;
}

// A field of /proc/<pid>/smaps_rollup in kB (-1 when unknown).
long rollup_kb(int pid, const char* field)
{
    const std::string text = read_text("/proc/" + std::to_string(pid) + "/smaps_rollup");
    const std::string key = std::string("\n") + field + ":";
    const std::size_t at = text.find(key);
    if (at == std::string::npos) return -1;
    return std::strtol(text.c_str() + at + key.size(), nullptr, 10);
}

double group_kb(const Group& g, const char* field)
{
    double sum = 0;
    for (const auto& p : g) sum += static_cast<double>(rollup_kb(p->pid, field));
    return sum;
}

struct Window {
    double cpu_percent;
    double wakeups_per_s;
};

// The group left alone for seconds; the reader drains nothing (nothing
// comes from an idle program).
Window idle_window(const Group& g, double seconds)
{
    const double cpu0 = group_cpu_ms(g);
    const long sw0 = group_switches(g);
    const double t0 = now_ms();
    while (now_ms() - t0 < seconds * 1000.0) {
        pollfd none {-1, 0, 0};
        poll(&none, 1, 100);
    }
    const double wall = now_ms() - t0;
    return {100.0 * (group_cpu_ms(g) - cpu0) / wall, static_cast<double>(group_switches(g) - sw0) * 1000.0 / wall};
}

// Each door in a folder of its own, as each node of a BBS has its drop file.
bool start_group(Group& g, int count, bool door, std::vector<std::string>& dirs)
{
    for (int i = 0; i < count; ++i) {
        auto p = std::make_unique<Prog>();
        Launch launch;
        launch.line = Line::socket;
        launch.door = door;
        if (door) {
            dirs.push_back(remote_dir({}));
            launch.dir = dirs.back();
        }
        if (!start(*p, launch) || !ready(*p)) {
            std::fprintf(stderr, "bench_idle_doors: %s %d did not start (%zu bytes came)\n", door ? "door" : "cat", i, p->got.size());
            return false;
        }
        g.push_back(std::move(p));
    }
    // Every one has fallen asleep at its prompt (the last ones' start-up is
    // no part of the idle figures).
    for (auto& p : g) p->settle(50, 2000);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 && std::atof(argv[1]) > 0 ? std::atof(argv[1]) : 3.0;
    const int count = argc > 2 ? std::atoi(argv[2]) : 200;
    signal(SIGPIPE, SIG_IGN);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    // Two descriptors here per program, and a few for each start.
    rlimit files {};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = files.rlim_max;
    setrlimit(RLIMIT_NOFILE, &files);
    pin_to(reader_core);

    std::vector<std::string> dirs;
    Group doors, cats;
    const bool started = start_group(doors, count, true, dirs) && start_group(cats, count, false, dirs);
    const auto clean_up = [&] {
        doors.clear();
        cats.clear();
        for (const std::string& d : dirs) fs::remove_all(d);
    };
    if (!started) {
        std::printf("idle_doors_failed 1\n");
        clean_up();
        return 1;
    }
    std::printf("idle_doors_count %d\n", count);

    constexpr int rounds = 3;
    std::vector<double> cpu, wake, cat_cpu, cat_wake;
    for (int r = 0; r < rounds; ++r) {
        const Window d = idle_window(doors, seconds);
        const Window c = idle_window(cats, seconds);
        cpu.push_back(d.cpu_percent);
        wake.push_back(d.wakeups_per_s);
        cat_cpu.push_back(c.cpu_percent);
        cat_wake.push_back(c.wakeups_per_s);
    }
    print_stat("idle_doors_cpu_percent", stats(cpu), 4);
    print_stat("idle_doors_wakeups_per_s", stats(wake), 1);
    print_stat("idle_cats_cpu_percent", stats(cat_cpu), 4);
    print_stat("idle_cats_wakeups_per_s", stats(cat_wake), 1);

    const double door_pss = group_kb(doors, "Pss"), cat_pss = group_kb(cats, "Pss");
    std::printf("idle_doors_pss_MB %.1f\n", door_pss / 1024.0);
    std::printf("idle_cats_pss_MB %.1f\n", cat_pss / 1024.0);
    std::printf("idle_door_private_dirty_kb %ld\n", rollup_kb(doors.front()->pid, "Private_Dirty"));
    std::printf("idle_cat_private_dirty_kb %ld\n", rollup_kb(cats.front()->pid, "Private_Dirty"));

    clean_up();
    return 0;
}
