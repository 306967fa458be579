// The cost of showing ANSI art on the console: 1 MiB of real display files
// through the local ANSI interpreter into the screen model. Prints MB/s.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "console/ansi_local.h"
#include "console/console.h"

namespace {

// Real art when the corpus is there; else a synthetic mix of colour
// changes, moves, block characters and line ends. The figure says which,
// since the two do not compare.
std::string sample_art()
{
    const char* files[] = {"icy-k1-bombq.ans", "icy-NAUWH-VN.ANS", "icy-LO-LES4.ANS",
                           "ansilove-bs-alove.ans"};
    std::string art;
    for (const char* name : files) {
        std::ifstream in(std::string(CORV_TESTDATA) + "/ansi/" + name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        std::string bytes = s.str();
        art += bytes.substr(0, bytes.find('\x1a'));
    }
    std::printf("ansi_interpreter_input %s\n", art.empty() ? "generated" : "corpus");
    if (art.empty()) {
        for (int i = 0; i < 200; ++i)
            art += "\x1b[1;3" + std::to_string(i % 8) + ";4" + std::to_string(i % 5) +
                   "m\xdb\xdb\xb2\xb1\xb0\x1b[3C text \x1b[0m\xdc\xdf\r\n";
    }
    return art;
}

} // namespace

int main()
{
    const std::string art = sample_art();
    const std::size_t target = 1024 * 1024;
    std::string mib;
    while (mib.size() < target) mib += art;
    mib.resize(target);

    console_reset();
    console_window(1, 1, 80, 24);
    ansi_local_power_on();

    double best = 0;
    for (int round = 0; round < 5; ++round) {
        auto start = std::chrono::steady_clock::now();
        ansi_local_text(mib);
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        double mbps = static_cast<double>(target) / 1e6 / took.count();
        if (mbps > best) best = mbps;
    }
    std::printf("ansi_interpreter_MBps %.1f\n", best);
    return 0;
}
