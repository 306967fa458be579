// libFuzzer: the door's decoder of what an attached client sends.
//
// The first input byte picks where the rest is split into reads (its bits
// are piece lengths of 1-8 bytes, cycled). Every input must
// - never give the door more key bytes than have come in, nor keys before a
//   hello;
// - give the same verdict, keys, hello and detach as the input in one read;
// - keep a fault once found: later bytes are not taken.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/console_protocol.h"
#include "split_feed.h"

namespace {

struct Run {
    ClientReader reader;
    ClientInput in;
    ClientFault fault = ClientFault::none;
    std::size_t fed = 0;
};

void feed(Run& run, const std::uint8_t* data, std::size_t size)
{
    const bool had_fault = run.fault != ClientFault::none;
    const std::size_t keys_before = run.in.keys.size();
    const ClientFault fault = proto_read_client(run.reader, data, size, run.in);
    run.fed += size;
    if (had_fault && (fault != run.fault || run.in.keys.size() != keys_before)) __builtin_trap();
    // Every key byte came in a frame of its own bytes plus a header.
    if (run.in.keys.size() > run.fed) __builtin_trap();
    if (!run.in.keys.empty() && !run.in.hello) __builtin_trap();
    run.fault = fault;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const std::uint8_t pattern = data[0];
    ++data;
    --size;

    Run split;
    feed_in_pieces(pattern, data, size, [&](const std::uint8_t* piece, std::size_t n) { feed(split, piece, n); });
    Run whole;
    feed(whole, data, size);
    if (split.fault != whole.fault || split.in.keys != whole.in.keys || split.in.hello != whole.in.hello ||
        split.in.version != whole.in.version || split.in.detach != whole.in.detach)
        __builtin_trap();
    return 0;
}
