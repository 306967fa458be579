// libFuzzer: the telnet filter with the caller's bytes and the door's output.
//
// The input is a list of records: an op byte, a length byte and that many
// bytes. An even op hands the bytes to telnet_line_receive as one read (so
// the records are where the caller's bytes are split), an odd op hands them
// to telnet_line_send as door output. Every input must
// - never give the door more data than the bytes that came in (per read
//   and in all), whatever the caller negotiates;
// - send the door's bytes with each 0xFF doubled and nothing else added;
// - keep the answers to the caller within twice the bytes that came in;
// - give the same data and answers when the caller's bytes come in one read.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "host/telnet_line.h"

namespace {

struct Run {
    std::string data;
    std::string answers;
    std::size_t in = 0;
    bool binary = false;
};

void receive(Run& run, const std::uint8_t* bytes, std::size_t count)
{
    const std::size_t before = run.data.size();
    telnet_line_receive(bytes, count, run.data, run.answers);
    run.in += count;
    if (run.data.size() - before > count) __builtin_trap();
    if (run.answers.size() > 2 * run.in) __builtin_trap();
}

std::string doubled(const std::uint8_t* bytes, std::size_t count)
{
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
        out.push_back(static_cast<char>(bytes[i]));
        if (bytes[i] == 0xFF) out.push_back(static_cast<char>(0xFF));
    }
    return out;
}

void start()
{
    std::string negotiation;
    telnet_line_start(negotiation);
    if (!telnet_line_active() || negotiation.empty()) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    start();
    Run split;
    std::string all_in;
    for (std::size_t i = 0; i + 2 <= size;) {
        const std::uint8_t op = data[i];
        const std::size_t len = std::min<std::size_t>(data[i + 1], size - i - 2);
        const std::uint8_t* bytes = data + i + 2;
        i += 2 + len;
        if (op % 2 == 0) {
            receive(split, bytes, len);
            all_in.append(reinterpret_cast<const char*>(bytes), len);
        } else {
            std::string out;
            telnet_line_send(bytes, len, out);
            if (out != doubled(bytes, len)) __builtin_trap();
        }
    }
    split.binary = telnet_line_caller_binary();

    start();
    Run whole;
    receive(whole, reinterpret_cast<const std::uint8_t*>(all_in.data()), all_in.size());
    whole.binary = telnet_line_caller_binary();
    if (whole.data != split.data || whole.answers != split.answers || whole.binary != split.binary)
        __builtin_trap();
    telnet_line_stop();
    return 0;
}
