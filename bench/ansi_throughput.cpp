// The cost of the sysop's copy of the screen: 1 MiB of real display files
// through the local ANSI interpreter, and 1 MiB of plain text lines through
// console_write, into the screen model. Prints MB/s and ms per MiB.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <string_view>

#include "console/ansi_local.h"
#include "console/console.h"

namespace {

constexpr std::size_t mib = 1024 * 1024;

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

// Lines of words 20 to 79 characters long, each ended by CR LF: what a door
// that shows no ANSI writes.
std::string sample_plain()
{
    std::string text;
    unsigned seed = 1;
    while (text.size() < mib) {
        seed = seed * 1103515245u + 12345u;
        const std::size_t len = 20 + (seed >> 16) % 60;
        std::string line;
        while (line.size() < len) line += "word ";
        line.resize(len);
        text += line + "\r\n";
    }
    return text;
}

std::string one_mib(const std::string& sample)
{
    std::string out;
    while (out.size() < mib) out += sample;
    out.resize(mib);
    return out;
}

// The best of five rounds.
void measure(const char* name, const std::function<void()>& round)
{
    double best = 1e9;
    for (int i = 0; i < 5; ++i) {
        auto start = std::chrono::steady_clock::now();
        round();
        std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        if (took.count() < best) best = took.count();
    }
    std::printf("%s_MBps %.1f\n", name, static_cast<double>(mib) / 1e6 / best);
    std::printf("%s_ms_per_MiB %.3f\n", name, best * 1e3);
}

} // namespace

int main()
{
    const std::string art = one_mib(sample_art());
    const std::string plain = one_mib(sample_plain());

    console_reset();
    console_window(1, 1, 80, 24);
    ansi_local_power_on();
    measure("ansi_interpreter", [&] { ansi_local_text(art); });
    // As a display file reaches it: in pieces of at most 63 bytes after the
    // first, the most a door sends between two looks for a key.
    measure("ansi_interpreter_64_byte_pieces", [&] {
        for (std::size_t at = 0; at < art.size(); at += 64) ansi_local_text(std::string_view(art).substr(at, 64));
    });

    console_reset();
    console_window(1, 1, 80, 24);
    measure("console_write_plain", [&] { console_write(plain); });
    return 0;
}
