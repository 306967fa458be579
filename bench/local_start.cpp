// How long a local call takes to start: corvchat forked and exec'd on a pty
// of its own (the sysop's terminal, BBSTYPE LOCAL), until the credits'
// "[ENTER] to continue" shows on that terminal; and, taken the same way in
// the same run, cat showing a file with that text on such a pty. Pinned and
// in turns as the line benchmarks are (line_bench.h); medians with range.
// Prints `name value` lines; asserts nothing.
#include <cstdio>
#include <string>
#include <vector>

#include "line_bench.h"

namespace {

using namespace bench;

constexpr int rounds = 7;
const std::string credits_text = "[ENTER] to continue";

// From fork to the text on the program's terminal, in ms (-1: never came).
double start_to_text(bool door, const std::string& dir)
{
    winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    int master = -1;
    const std::string binary = CORV_BINARY;
    const double t0 = now_ms();
    pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
    if (pid < 0) return -1;
    if (pid == 0) {
        pin_to(program_core);
        if (chdir(dir.c_str()) < 0) _exit(127);
        setenv("TERM", "xterm-256color", 1);
        setenv("LANG", "C.UTF-8", 1);
        if (door) execl(binary.c_str(), binary.c_str(), static_cast<char*>(nullptr));
        else execlp("cat", "cat", "credits.txt", static_cast<char*>(nullptr));
        _exit(127);
    }
    std::string seen;
    double took = -1;
    const double end = t0 + 10000;
    while (now_ms() < end) {
        pollfd p {master, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[65536];
        ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        seen.append(buf, static_cast<std::size_t>(n));
        if (seen.find(credits_text) != std::string::npos) {
            took = now_ms() - t0;
            break;
        }
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(master);
    return took;
}

} // namespace

int main()
{
    setvbuf(stdout, nullptr, _IOLBF, 0);
    pin_to(reader_core);
    char tmpl[] = "/tmp/corv-bench-XXXXXX";
    const std::string dir = mkdtemp(tmpl);
    write_text(dir + "/door.ctl", "BBSTYPE LOCAL\r\n");
    for (const char* name : example_screens)
        fs::copy_file(std::string(CORV_SOURCE_DIR) + "/examples/local/" + name, dir + "/" + name);
    write_text(dir + "/credits.txt", "corvchat\r\n" + credits_text + "\r\n");

    std::vector<double> door_ms, cat_ms, ratio;
    for (int round = 0; round < rounds; ++round) {
        const double d = start_to_text(true, dir);
        const double c = start_to_text(false, dir);
        if (d < 0 || c < 0) continue;
        door_ms.push_back(d);
        cat_ms.push_back(c);
        ratio.push_back(d / c);
    }
    if (ratio.empty()) {
        std::printf("local_start_failed 1\n");
    } else {
        print_stat("local_start_to_credits_ms", stats(door_ms));
        print_stat("cat_start_to_text_ms", stats(cat_ms));
        print_stat("local_start_vs_cat", stats(ratio), 1);
    }
    fs::remove_all(dir);
    return ratio.empty() ? 1 : 0;
}
