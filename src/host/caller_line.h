// The rules of the caller's line that every back end keeps alike, whichever
// buffer it holds the bytes in (the inherited connection's, or the built-in
// driver's rings): how input is taken from the line, how a full buffer waits
// for room, and how the output is drained at the end of a call.
//
// Principles of operation
// - A back end describes itself by a few steps (how much is still queued,
//   one service of the line, its carrier); the waits here are built of them
//   and of host_wait_line, so both back ends wait alike and never spin.
// - Input is taken in pieces, each handed to the back end as it comes; every
//   piece moves the input epoch, so a busy door knows a key may have come.
// - A wait for room ends when there is room, the line is gone, or a stop
//   signal came (the door ends at its next console step).
// - A drain ends when everything queued is handed to the line, the line is
//   gone, or it took nothing for 10 s (a dead line never keeps a node). A
//   real serial port then still has the kernel's queue to send at line
//   speed: that gets the same 10 s rule.
#pragma once

#include <cstddef>
#include <cstdint>

// The input side of one service of the line.
struct CallerLineInput {
    int fd = -1;
    // Bytes the back end takes in the next piece (0: the rest stays in the
    // kernel, which holds the caller back).
    std::size_t (*room)() = nullptr;
    // One piece, as it came; false: take no more (the back end lost the line).
    bool (*take)(const std::uint8_t* bytes, std::size_t count) = nullptr;
    int rounds = 8; // pieces at most per service
};
// False when the line was found gone (EOF, EIO, a reset): the back end loses it.
bool caller_line_take_input(const CallerLineInput& in);

struct CallerLineSteps {
    std::size_t (*queued)() = nullptr; // bytes still to hand to the line
    void (*service)() = nullptr;       // input in, output out, as far as it goes
    bool (*carrier)() = nullptr;
    bool (*full)() = nullptr;          // no room for one more byte
    int out_fd = -1;
    bool serial = false; // a device with modem lines (and a kernel queue)
};

// The bound of one wait while the line's modem lines have no poll event.
constexpr int caller_line_wait_bound_ms = 100;
constexpr long long caller_line_drain_give_up_ms = 10000;

// True when there is room now; false when the line is gone or a stop signal
// came first.
bool caller_line_wait_for_room(const CallerLineSteps& line);
void caller_line_drain(const CallerLineSteps& line);
