// What an attached console (corvchat --attach, on a pty of its own) costs
// the caller and the machine, each against the same run without a client:
//   - the caller's chat echo, p50 and p99, with one client attached;
//   - a 1 MiB display to a pty caller with one client attached, and with one
//     stopped;
//   - idle CPU and wake-ups of a door with one client, nobody typing, and of
//     the client;
//   - the time from the door's tone to the bell in the client: the tone's
//     start is its tone-log line's time (a page's tone is logged as it
//     starts, and ends by itself).
//
//   bench_attach [seconds]    (default 3 per idle measurement)
#include <sys/inotify.h>

#include <cstdio>
#include <string>
#include <vector>

#include "line_bench.h"
#include "terminal_program.h"

namespace {

using namespace bench;

constexpr int display_rounds = 15;
constexpr int echo_keys = 1000;
constexpr int client_core = 4;

using Client = TerminalProgram;

// The door and its client read together, so neither waits on the other.
void pump_both(Prog& p, Client* c, int ms)
{
    if (c) {
        pollfd fds[2] = {{p.line_fd, POLLIN, 0}, {c->master, POLLIN, 0}};
        if (poll(fds, 2, ms) > 0 && fds[1].revents) c->take();
        if (fds[0].revents) p.pump(0);
        return;
    }
    p.pump(ms);
}

bool start_door(Prog& p, const std::string& dir, bool terminal, std::vector<std::string> env = {})
{
    Launch launch;
    launch.line = Line::pty;
    launch.terminal = terminal;
    launch.dir = dir;
    launch.env = std::move(env);
    launch.env.push_back("XDG_RUNTIME_DIR=" + dir);
    return start(p, launch) && ready(p);
}

bool attach(Client& c, Prog& p, const std::string& dir)
{
    if (!c.start({"--attach", "1", "--dir", dir + "/corvchat"}, client_core)) return false;
    // The whole screen came and the client has gone quiet.
    const double end = now_ms() + 5000;
    while (c.drawn < 2000 && now_ms() < end) pump_both(p, &c, 50);
    return c.settle(1, 50, 2000);
}

// One key and the time until its echo came back, in us.
double one_echo(Prog& p, Client* c, const std::string& key)
{
    const double quiet_until = now_ms() + 5;
    while (now_ms() < quiet_until) pump_both(p, c, 1);
    const std::size_t mark = p.got.size();
    const double t0 = now_ms();
    p.type(key);
    // The caller's line alone meanwhile: the client's drawing waits in its
    // pty, so that this reader's own work on it is not counted as the door's.
    while (p.got.find(key, mark) == std::string::npos) {
        if (now_ms() - t0 > 2000) return -1;
        p.pump(1);
    }
    return (now_ms() - t0) * 1000.0;
}

// A door in the chat (its own terminal answers the page), with a client or
// without.
bool into_chat(Prog& door, Client* client, const std::string& dir)
{
    bool ok = start_door(door, dir, true) && (!client || attach(*client, door, dir));
    std::size_t mark = door.got.size();
    door.type("\r");
    ok = ok && door.read_until("Enter a reason to chat :", 5000, mark);
    mark = door.got.size();
    door.type("bench\r");
    ok = ok && door.read_until("! ", 5000, mark);
    mark = door.got.size();
    door.sysop_types("x");
    return ok && door.read_until("You are in live chat", 5000, mark);
}

// Both doors run at once and take turns, key by key, so that whatever else
// the machine does falls on both alike.
void echo_figures()
{
    const std::string dir_none = remote_dir({}), dir_one = remote_dir({});
    Prog none, one;
    Client client;
    if (!into_chat(none, nullptr, dir_none) || !into_chat(one, &client, dir_one)) {
        std::printf("attach_echo_failed 1\n");
        return;
    }
    std::vector<double> us[2];
    for (int i = 0; i < echo_keys; ++i) {
        const std::string key(1, static_cast<char>('a' + i % 26));
        const double a = one_echo(none, nullptr, key);
        const double b = one_echo(one, &client, key);
        if (a >= 0) us[0].push_back(a);
        if (b >= 0) us[1].push_back(b);
    }
    none.stop();
    one.stop();
    fs::remove_all(dir_none);
    fs::remove_all(dir_one);
    if (us[0].empty() || us[1].empty()) {
        std::printf("attach_echo_failed 1\n");
        return;
    }
    const double p50[2] = {percentile(us[0], 0.5), percentile(us[1], 0.5)};
    const double p99[2] = {percentile(us[0], 0.99), percentile(us[1], 0.99)};
    std::printf("attach_echo_none_median_us %.1f\n", p50[0]);
    std::printf("attach_echo_none_p99_us %.1f\n", p99[0]);
    std::printf("attach_echo_one_median_us %.1f\n", p50[1]);
    std::printf("attach_echo_one_p99_us %.1f\n", p99[1]);
    std::printf("attach_echo_median_vs_none %.2f\n", p50[1] / p50[0]);
    std::printf("attach_echo_p99_vs_none %.2f\n", p99[1] / p99[0]);
    std::printf("attach_echo_keys %zu\n", us[1].size());
}

std::string big_page()
{
    std::string art;
    for (int i = 0; art.size() < (1u << 20); ++i)
        art += "\x1B[1;3" + std::to_string(1 + i % 7) + "mcorvchat bench line " + std::to_string(i) + "\r\n";
    art.resize(1u << 20);
    return art;
}

// The display with no client, one that reads, and one stopped (SIGSTOP, as
// a suspended client or a dead ssh link): the caller's figures must not
// move for either.
void display_figures()
{
    const std::string dir = remote_dir(big_page());
    std::vector<double> ms[3];
    std::size_t drawn = 0;
    for (int round = 0; round < display_rounds; ++round)
        for (int with = 0; with < 3; ++with) {
            Prog door;
            Client client;
            if (!start_door(door, dir, false) || (with && !attach(client, door, dir))) continue;
            if (with == 2) kill(client.pid, SIGSTOP);
            Client* reading = with == 1 ? &client : nullptr;
            const std::size_t mark = door.got.size();
            const std::size_t client_mark = client.drawn;
            const double t0 = now_ms();
            door.type("\r");
            bool done = false;
            while (!done && now_ms() - t0 < 60000) {
                pump_both(door, reading, 100);
                done = door.got.find("Enter a reason to chat :", mark) != std::string::npos;
            }
            if (with == 2) kill(client.pid, SIGCONT);
            if (!done) continue;
            ms[with].push_back(now_ms() - t0);
            if (with == 1) drawn = client.drawn - client_mark;
        }
    fs::remove_all(dir);
    if (ms[0].empty() || ms[1].empty() || ms[2].empty()) {
        std::printf("attach_display_failed 1\n");
        return;
    }
    const Stats none = stats(ms[0]), one = stats(ms[1]), stopped = stats(ms[2]);
    print_stat("attach_display_none_ms", none);
    print_stat("attach_display_one_ms", one);
    print_stat("attach_display_stopped_ms", stopped);
    std::printf("attach_display_rate_vs_none %.2f\n", none.median / one.median);
    std::printf("attach_display_stopped_rate_vs_none %.2f\n", none.median / stopped.median);
    std::printf("attach_display_client_bytes %zu\n", drawn);
}

void idle_figures(double seconds)
{
    const std::string dir = remote_dir({});
    for (int with = 0; with < 2; ++with) {
        Prog door;
        Client client;
        if (!start_door(door, dir, false) || (with && !attach(client, door, dir))) {
            std::printf("attach_idle_failed 1\n");
            continue;
        }
        door.settle(100, 2000);
        const double cpu0 = door.cpu_ms(), ccpu0 = with ? client.cpu_ms() : 0;
        const long sw0 = door.voluntary_switches(), csw0 = with ? client.voluntary_switches() : 0;
        const double t0 = now_ms();
        while (now_ms() - t0 < seconds * 1000.0) pump_both(door, with ? &client : nullptr, 50);
        const double wall = now_ms() - t0;
        const char* name = with ? "attach_idle_door_one" : "attach_idle_door_none";
        std::printf("%s_cpu_percent %.4f\n", name, 100.0 * (door.cpu_ms() - cpu0) / wall);
        std::printf("%s_wakeups_per_s %.1f\n", name, static_cast<double>(door.voluntary_switches() - sw0) * 1000.0 / wall);
        if (with) {
            std::printf("attach_idle_client_cpu_percent %.4f\n", 100.0 * (client.cpu_ms() - ccpu0) / wall);
            std::printf("attach_idle_client_wakeups_per_s %.1f\n",
                        static_cast<double>(client.voluntary_switches() - csw0) * 1000.0 / wall);
        }
    }
    fs::remove_all(dir);
}

// Tones of the page against the bells the client rang: a page's tone ends
// by itself, and its tone-log line is written as it starts, so the line's
// moment is the tone's start.
void bell_figures()
{
    const std::string dir = remote_dir({});
    const std::string log = dir + "/tones.log";
    write_text(log, "");
    Prog door;
    Client client;
    if (!start_door(door, dir, false, {"CORVCHAT_TONE_LOG=" + log}) || !attach(client, door, dir)) {
        std::printf("attach_bell_failed 1\n");
        return;
    }
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    inotify_add_watch(watch, log.c_str(), IN_CLOSE_WRITE);
    std::size_t mark = door.got.size();
    door.type("\r");
    door.read_until("Enter a reason to chat :", 5000, mark);
    client.bells.clear();
    door.type("bench\r");
    std::vector<double> tone_starts;
    std::size_t log_read = 0;
    const double t0 = now_ms();
    while (tone_starts.size() < 5 && now_ms() - t0 < 10000) {
        pollfd fds[3] = {{door.line_fd, POLLIN, 0}, {client.master, POLLIN, 0}, {watch, POLLIN, 0}};
        poll(fds, 3, 100);
        const double t = now_ms();
        if (fds[1].revents) client.take();
        if (fds[0].revents) door.pump(0);
        if (fds[2].revents) {
            char ev[4096];
            while (read(watch, ev, sizeof ev) > 0) {
            }
            const std::string text = read_text(log);
            while (log_read < text.size()) {
                const std::size_t end = text.find('\n', log_read);
                if (end == std::string::npos) break;
                int hz = 0;
                long long ms = 0;
                if (std::sscanf(text.c_str() + log_read, "%d %lld", &hz, &ms) == 2) tone_starts.push_back(t);
                log_read = end + 1;
            }
        }
    }
    close(watch);
    std::vector<double> delays;
    for (double start : tone_starts) {
        for (double bell : client.bells)
            if (bell >= start - 50 && bell < start + 500) {
                delays.push_back(std::max(0.0, bell - start));
                break;
            }
    }
    std::printf("attach_bell_tones %zu\n", tone_starts.size());
    std::printf("attach_bell_rung %zu\n", delays.size());
    if (!delays.empty()) print_stat("attach_tone_to_bell_ms", stats(delays));
    door.stop();
    fs::remove_all(dir);
}

} // namespace

int main(int argc, char** argv)
{
    const double idle = argc > 1 ? std::atof(argv[1]) : 3.0;
    pin_to(reader_core);
    const char* only = std::getenv("CORV_BENCH_ONLY");
    auto wanted = [&](const char* part) { return !only || std::string(only) == part; };
    if (wanted("echo")) echo_figures();
    if (wanted("display")) display_figures();
    if (wanted("idle")) idle_figures(idle);
    if (wanted("bell")) bell_figures();
    return 0;
}
