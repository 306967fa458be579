// What the caller's line costs and how fast it goes: corvchat serves a
// remote DOOR.SYS call on every kind of line, and every figure is taken for
// the door and for `cat` in the same way in the same run (line_bench.h):
// both pinned to the same core with this reader on another, both timed from
// the first byte of the measured transfer to its last byte read, in rounds
// that take turns (door, cat, door, cat...), medians with their range.
//   - a 1 MiB display on a pty with no sysop's screen, on a pty with one, on
//     a socketpair (/H5), a pipe pair and a device pty (DEVICE1), and the
//     peak RSS of the whole call against cat's;
//   - the door's CPU per MiB of display (wait4's user+sys of a call with the
//     display less one without) on the inherited pty, the built-in driver
//     and a socketpair;
//   - chat echo latency on both back ends against cat on a raw pty;
//   - idle CPU and wake-ups at the key prompt, while paging, in the chat,
//     on a pty, a pipe pair, a socket, telnet and a device pty, each beside
//     cat idle on the same line (windows in turns, medians with range);
//   - the time from a hang-up to the door's exit on each line.
// Prints `name value` lines; asserts nothing.
//
//   bench_remote_line [seconds]    (default 3 per idle measurement)
// CORV_BENCH_ONLY=display|chat|idle|hangup runs one part, CORV_BENCH_ECHO_KEYS
// sets the echo's keys (300), CORV_BENCH_DOOR another corvchat to measure.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "line_bench.h"

namespace {

using namespace bench;

constexpr int display_rounds = 7;
constexpr int cpu_rounds = 5;
// Keys for the echo figures; CORV_BENCH_ECHO_KEYS asks for more, for a
// median whose range is narrower than the difference it is to show.
int echo_keys()
{
    const char* n = std::getenv("CORV_BENCH_ECHO_KEYS");
    return n && std::atoi(n) > 0 ? std::atoi(n) : 300;
}

// Real art when the corpus is there, else one coloured line over and over;
// the figures say which, since the two do not compare.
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

// One shape of the display figures: the line, and whether the program has a
// sysop's terminal (the door draws the display there too; cat only holds it).
struct Shape {
    const char* name;
    Line line;
    bool terminal;
};

// One display by one program: the time of the transfer in ms, the
// program's whole CPU (start to end) in ms, and what its sysop's terminal
// got meanwhile; false when it did not happen.
bool display_once(const Shape& shape, bool door, const std::string& dir, const std::string& cat_file,
                  std::size_t size, double& ms, double& cpu, std::size_t* term_bytes = nullptr,
                  double* peak_rss_kb = nullptr)
{
    Launch launch;
    launch.line = shape.line;
    launch.terminal = shape.terminal;
    launch.door = door;
    launch.dir = dir;
    launch.cat_file = cat_file;
    Prog p;
    if (!start(p, launch) || !ready(p)) return false;
    // cat has its buffer once it echoed the probe, and ends by itself; the
    // door is read at the end of the display, before the hang-up.
    if (peak_rss_kb) *peak_rss_kb = static_cast<double>(process_peak_rss_kb(p.pid));
    const std::size_t mark = p.got.size();
    const std::size_t term_mark = p.term_bytes;
    const double t0 = now_ms();
    begin_transfer(p);
    bool done = door ? p.read_until("Enter a reason to chat :", 60000, mark) : p.read_to(mark + size, 60000);
    ms = now_ms() - t0;
    if (!done) return false;
    if (term_bytes) *term_bytes = p.term_bytes - term_mark;
    if (peak_rss_kb && door) *peak_rss_kb = static_cast<double>(process_peak_rss_kb(p.pid));
    // The door ends at the hang-up, cat by itself at the end of the file.
    if (door) p.hang_up(10000);
    else if (!p.wait_end(10000)) return false;
    cpu = p.used_cpu_ms();
    return true;
}

void display_figures()
{
    const std::string page = big_ansi();
    const std::string dir = remote_dir(page);
    const std::string file = dir + "/page.ANS";
    const double mib = static_cast<double>(page.size()) / 1048576.0;
    const Shape shapes[] = {
        {"pty", Line::pty, false},          {"pty_term", Line::pty, true}, {"socket", Line::socket, false},
        {"pipes", Line::pipes, false},      {"device", Line::device, false},
    };
    for (const Shape& shape : shapes) {
        std::vector<double> door_rate, cat_rate, ratio, door_rss, cat_rss, rss_ratio;
        std::size_t drawn = 0; // by the door on its sysop's terminal, in the last round
        for (int round = 0; round < display_rounds; ++round) {
            double door_ms = 0, cat_ms = 0, cpu = 0, door_kb = 0, cat_kb = 0;
            if (!display_once(shape, true, dir, {}, page.size(), door_ms, cpu, &drawn, &door_kb)) continue;
            if (!display_once(shape, false, dir, file, page.size(), cat_ms, cpu, nullptr, &cat_kb)) continue;
            door_rate.push_back(mib / (door_ms / 1000.0));
            cat_rate.push_back(mib / (cat_ms / 1000.0));
            ratio.push_back(door_rate.back() / cat_rate.back());
            door_rss.push_back(door_kb);
            cat_rss.push_back(cat_kb);
            if (cat_kb > 0) rss_ratio.push_back(door_kb / cat_kb);
        }
        const std::string name = std::string("remote_display_") + shape.name;
        if (ratio.empty()) {
            std::printf("%s_failed 1\n", name.c_str());
            continue;
        }
        print_stat(name + "_MiB_per_s", stats(door_rate));
        print_stat(std::string("cat_") + shape.name + "_MiB_per_s", stats(cat_rate));
        print_stat(name + "_vs_cat", stats(ratio), 3);
        // The peak of the call up to the end of the display; cat's with its
        // buffer taken.
        print_stat(name + "_peak_rss_kb", stats(door_rss), 0);
        print_stat(std::string("cat_") + shape.name + "_peak_rss_kb", stats(cat_rss), 0);
        print_stat(name + "_peak_rss_vs_cat", stats(rss_ratio), 2);
        if (shape.terminal) std::printf("%s_sysop_terminal_bytes %zu\n", name.c_str(), drawn);
    }

    // CPU per MiB: a whole call with the display less an otherwise identical
    // one whose page is a line, and the same for cat with an empty file.
    const std::string small_dir = remote_dir("\r\n");
    const std::string empty = small_dir + "/empty";
    write_text(empty, "");
    for (const Shape& shape :
         {Shape {"pty", Line::pty, false}, Shape {"device", Line::device, false}, Shape {"socket", Line::socket, false}}) {
        std::vector<double> door_full, door_small, cat_full, cat_small;
        for (int round = 0; round < cpu_rounds; ++round) {
            double ms = 0, cpu = 0;
            if (display_once(shape, true, dir, {}, page.size(), ms, cpu)) door_full.push_back(cpu);
            if (display_once(shape, false, dir, file, page.size(), ms, cpu)) cat_full.push_back(cpu);
            if (display_once(shape, true, small_dir, {}, 0, ms, cpu)) door_small.push_back(cpu);
            if (display_once(shape, false, small_dir, empty, 0, ms, cpu)) cat_small.push_back(cpu);
        }
        const double door_cpu = (stats(door_full).median - stats(door_small).median) / mib;
        const double cat_cpu = (stats(cat_full).median - stats(cat_small).median) / mib;
        std::printf("remote_display_%s_cpu_ms_per_MiB %.2f\n", shape.name, door_cpu);
        std::printf("cat_%s_cpu_ms_per_MiB %.2f\n", shape.name, cat_cpu);
        if (cat_cpu > 0) std::printf("remote_display_%s_cpu_vs_cat %.2f\n", shape.name, door_cpu / cat_cpu);
        std::printf("remote_display_%s_call_cpu_ms_range %.1f-%.1f\n", shape.name, stats(door_full).min,
                    stats(door_full).max);
    }
    fs::remove_all(dir);
    fs::remove_all(small_dir);
}

// One stretch of leaving the program alone: its CPU share and its voluntary
// context switches (wake-ups) per second.
struct Idle {
    double cpu_percent = 0;
    double wakeups_per_s = 0;
};

Idle idle_window(Prog& p, double seconds)
{
    const double cpu0 = p.cpu_ms();
    const long sw0 = p.voluntary_switches();
    const double t0 = now_ms();
    while (now_ms() - t0 < seconds * 1000.0) p.pump(50);
    const double wall = now_ms() - t0;
    return {100.0 * (p.cpu_ms() - cpu0) / wall, static_cast<double>(p.voluntary_switches() - sw0) * 1000.0 / wall};
}

// Leaves the program alone for seconds and prints its CPU share and its
// voluntary context switches (wake-ups) per second.
void measure_idle(Prog& p, const std::string& name, double seconds)
{
    const Idle i = idle_window(p, seconds);
    std::printf("%s_cpu_percent %.4f\n", name.c_str(), i.cpu_percent);
    std::printf("%s_wakeups_per_s %.1f\n", name.c_str(), i.wakeups_per_s);
}

// The door and cat left alone in turns (door, cat, door, cat...), rounds
// windows each: medians with their range, beside each other.
void idle_beside_cat(Prog& door, Prog& cat, const std::string& name, const std::string& cat_name, double seconds,
                     int rounds)
{
    std::vector<double> cpu, wake, cat_cpu, cat_wake;
    for (int r = 0; r < rounds; ++r) {
        const Idle d = idle_window(door, seconds / rounds);
        const Idle c = idle_window(cat, seconds / rounds);
        cpu.push_back(d.cpu_percent);
        wake.push_back(d.wakeups_per_s);
        cat_cpu.push_back(c.cpu_percent);
        cat_wake.push_back(c.wakeups_per_s);
    }
    print_stat(name + "_cpu_percent", stats(cpu), 4);
    print_stat(name + "_wakeups_per_s", stats(wake), 1);
    print_stat(cat_name + "_cpu_percent", stats(cat_cpu), 4);
    print_stat(cat_name + "_wakeups_per_s", stats(cat_wake), 1);
}

// From the credits to the live chat: Enter, the page, a reason, and the
// sysop's key during the beeps. With idle, the key prompt and the paging are
// measured on the way.
bool into_chat(Prog& door, const std::string& name, double idle)
{
    if (!ready(door)) return false;
    if (idle > 0) measure_idle(door, name + "_key_prompt", idle);
    std::size_t mark = door.got.size();
    door.type("\r");
    if (!door.read_until("Enter a reason to chat :", 5000, mark)) return false;
    mark = door.got.size();
    door.type("bench\r");
    if (!door.read_until("! ", 5000, mark)) return false;
    if (idle > 0) measure_idle(door, name + "_paging", std::min(idle, 6.0));
    mark = door.got.size();
    door.sysop_types("x");
    if (!door.read_until("You are in live chat", 5000, mark)) return false;
    door.settle(100, 1000);
    return true;
}

// One key and the time until its echo came back, in us.
double one_echo(Prog& p, const std::string& key)
{
    p.settle(3, 50); // the program falls asleep again first: the key must wake it
    const std::size_t mark = p.got.size();
    const double t0 = now_ms();
    p.type(key);
    if (!p.read_until(key, 2000, mark)) return -1;
    return (now_ms() - t0) * 1000.0;
}

void chat_figures(double idle)
{
    const std::string pty_dir = remote_dir({});
    const std::string device_dir = remote_dir({});
    Prog on_pty, on_device, cat;
    Launch launch;
    launch.terminal = true;
    launch.line = Line::pty;
    launch.dir = pty_dir;
    bool ok = start(on_pty, launch) && into_chat(on_pty, "remote_pty", idle);
    if (ok) measure_idle(on_pty, "remote_pty_chat", idle);
    launch.line = Line::device;
    launch.dir = device_dir;
    ok = ok && start(on_device, launch) && into_chat(on_device, "remote_device", 0);
    Launch cat_launch;
    cat_launch.door = false;
    cat_launch.cat_raw = true;
    ok = ok && start(cat, cat_launch);
    if (!ok) {
        std::printf("remote_chat_failed 1\n");
        return;
    }
    cat.settle(50, 200);
    // The keys go to each in turn, so all three meet the machine alike. A
    // letter and a backspace: the chat's line never reaches its wrap.
    std::vector<double> pty_us, device_us, cat_us;
    const int keys = echo_keys();
    for (int i = 0; i < keys; ++i) {
        const std::string key = i % 2 ? "\b" : "a";
        for (auto [p, out] : {std::pair {&on_pty, &pty_us}, {&on_device, &device_us}, {&cat, &cat_us}}) {
            double us = one_echo(*p, key);
            if (us >= 0) out->push_back(us);
        }
    }
    on_pty.stop();
    on_device.stop();
    measure_idle(cat, "cat_pty", idle);
    cat.stop();
    const double cat50 = percentile(cat_us, 0.5), cat99 = percentile(cat_us, 0.99);
    std::printf("cat_pty_echo_median_us %.1f\n", cat50);
    std::printf("cat_pty_echo_p99_us %.1f\n", cat99);
    for (auto [name, us] : {std::pair {"pty", &pty_us}, {"device", &device_us}}) {
        const double p50 = percentile(*us, 0.5), p99 = percentile(*us, 0.99);
        const std::string prefix = std::strcmp(name, "pty") == 0 ? "" : "device_";
        std::printf("remote_%s_echo_median_us %.1f\n", name, p50);
        std::printf("remote_%s_echo_p99_us %.1f\n", name, p99);
        std::printf("%secho_median_vs_cat %.2f\n", prefix.c_str(), p50 / cat50);
        std::printf("%secho_p99_vs_cat %.2f\n", prefix.c_str(), p99 / cat99);
    }
    std::printf("echo_keys %zu\n", cat_us.size());
    fs::remove_all(pty_dir);
    fs::remove_all(device_dir);
}

// Idle at the key prompt, while paging and in the chat, on every kind of
// line (telnet: a socket with TELNET), beside cat idle on the same line.
void idle_figures(double seconds)
{
    struct Kind {
        const char* name;
        Line line;
        bool telnet;
    };
    const Kind kinds[] = {{"pty", Line::pty, false},
                          {"pipes", Line::pipes, false},
                          {"socket", Line::socket, false},
                          {"telnet", Line::socket, true},
                          {"device", Line::device, false}};
    constexpr int rounds = 3;
    for (const Kind& k : kinds) {
        const std::string dir = remote_dir({});
        Prog door, cat;
        Launch launch;
        launch.terminal = true; // the sysop answers the page from it
        launch.line = k.line;
        launch.telnet = k.telnet;
        launch.dir = dir;
        Launch cat_launch;
        cat_launch.door = false;
        cat_launch.cat_raw = true;
        cat_launch.line = k.line;
        const std::string name = std::string("idle_") + k.name;
        const std::string cat_name = std::string("cat_idle_") + k.name;
        bool ok = start(door, launch) && ready(door) && start(cat, cat_launch) && ready(cat);
        if (ok) idle_beside_cat(door, cat, name + "_key_prompt", cat_name + "_at_key_prompt", seconds, rounds);
        std::size_t mark = door.got.size();
        if (ok) {
            door.type("\r");
            ok = door.read_until("Enter a reason to chat :", 5000, mark);
        }
        if (ok) {
            mark = door.got.size();
            door.type("bench\r");
            ok = door.read_until("! ", 5000, mark);
        }
        // Nine cycles of a second: the window stays inside them.
        if (ok) idle_beside_cat(door, cat, name + "_paging", cat_name + "_at_paging", std::min(seconds, 6.0), rounds);
        if (ok) {
            mark = door.got.size();
            door.sysop_types("x");
            ok = door.read_until("You are in live chat", 5000, mark);
        }
        if (ok) {
            door.settle(100, 1000);
            idle_beside_cat(door, cat, name + "_chat", cat_name + "_at_chat", seconds, rounds);
        }
        if (!ok) std::printf("%s_failed 1\n", name.c_str());
        door.stop();
        cat.stop();
        fs::remove_all(dir);
    }
}

void hang_up_figures()
{
    const std::string page = big_ansi();
    for (Line l : {Line::pty, Line::pipes, Line::socket, Line::device}) {
        for (bool mid_output : {false, true}) {
            const std::string dir = remote_dir(mid_output ? page : std::string());
            Launch launch;
            launch.line = l;
            launch.dir = dir;
            Prog door;
            if (!start(door, launch) || !ready(door)) continue;
            if (mid_output) {
                door.type("\r");
                door.read_to(door.got.size() + 100000, 5000);
            }
            const double ms = door.hang_up(10000);
            std::printf("remote_hangup_%s%s_exit_ms %.2f\n", line_name(l), mid_output ? "_mid_output" : "_key_wait",
                        ms);
            fs::remove_all(dir);
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    if (seconds <= 0) seconds = 3.0;
    signal(SIGPIPE, SIG_IGN);
    setvbuf(stdout, nullptr, _IOLBF, 0);
    const bool pinned = pin_to(reader_core);
    std::printf("remote_cores_program_reader %s\n",
                pinned ? (std::to_string(program_core) + "/" + std::to_string(reader_core)).c_str() : "unpinned");
    // CORV_BENCH_ONLY=display (or chat, hangup) runs one part alone.
    const char* only = std::getenv("CORV_BENCH_ONLY");
    auto wanted = [only](const char* part) { return !only || std::strcmp(only, part) == 0; };
    if (wanted("display")) display_figures();
    if (wanted("chat")) chat_figures(seconds);
    if (wanted("idle")) idle_figures(seconds);
    if (wanted("hangup")) hang_up_figures();
    return 0;
}
