// libFuzzer: a client's decoder of what a door sends (--attach and
// --monitor read the same), the monitor's status messages among them.
//
// The first input byte picks where the rest is split into reads (its bits
// are piece lengths of 1-8 bytes, cycled). Every input must
// - give the same fault, hello, view, flags, status and end as the input in
//   one read;
// - keep a fault or an end once found: later bytes change nothing;
// - keep a status's texts (the door's folder too) within their bounds.
#include <cstddef>
#include <cstdint>

#include "common/console_protocol.h"
#include "split_feed.h"

namespace {

struct Run {
    DoorReader reader;
    DoorInput in;
    DoorFault fault = DoorFault::none;
};

void feed(Run& run, const std::uint8_t* data, std::size_t size)
{
    const bool stopped = run.fault != DoorFault::none || run.reader.ended;
    const DoorStatus status_before = run.reader.status;
    const ConsoleView view_before = run.reader.view;
    const DoorFault fault = proto_read_door(run.reader, data, size, run.in);
    if (stopped && (fault != run.fault || !(run.reader.status == status_before) || !(run.reader.view == view_before)))
        __builtin_trap();
    if (run.reader.status.caller.size() > proto_status_text_max || run.reader.status.reason.size() > proto_status_text_max ||
        run.reader.status.folder.size() > proto_status_folder_max)
        __builtin_trap();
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
    const DoorReader& a = split.reader;
    const DoorReader& b = whole.reader;
    if (split.fault != whole.fault || a.hello_seen != b.hello_seen || a.hello.version != b.hello.version ||
        a.hello.features != b.hello.features || a.flags != b.flags || a.ended != b.ended ||
        a.status_seen != b.status_seen || !(a.status == b.status) || !(a.view == b.view) ||
        split.in.bells.size() != whole.in.bells.size() || split.in.refused != whole.in.refused)
        __builtin_trap();
    return 0;
}
