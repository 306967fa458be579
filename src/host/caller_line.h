// The caller's line at descriptor level, and the rules every back end keeps
// alike whichever buffer it holds the bytes in (the inherited connection's,
// or the built-in driver's rings): the line's state (descriptors, hang-up,
// a refused write, the modem lines), the carrier, how bytes are moved out
// and taken in, how the host wait watches the line, how a full buffer waits
// for room, and how the output is drained at the end of a call.
//
// Principles of operation
// - Carrier: DCD where the line has modem lines (read at most every 20 ms,
//   and afresh once the carrier watch reported a change; where the driver
//   cannot report one, looked at by every wait at least once a second),
//   else "the other side has not closed"; EOF, EIO, EPIPE, a reset, POLLHUP
//   or SIGHUP drop it for good (the line is lost: nothing more is moved,
//   the wait stops watching it, and the input epoch moves so that a busy
//   door's next look meets the hang-up).
// - A write the line refuses (EAGAIN) stops the moves out until the wait
//   reports room.
// - A back end describes itself by a few steps (how much is still queued,
//   one service of the line, its carrier); the waits here are built of them
//   and of host_wait_line, so both back ends wait alike and never spin.
// - Bytes move in one function each way, which makes the system calls (one
//   readv; writev until the line refuses; on a socket recvmsg and sendmsg
//   with MSG_DONTWAIT, whatever the open file's flags; EINTR retried),
//   traces the bytes and keeps the line's state. EOF, EIO, EPIPE, ECONNRESET (and
//   POLLHUP/POLLERR seen by the wait) mean the other side is gone: the one
//   place where a dead line is found.
// - Input is read straight into the back end's buffer, as much as it has
//   room for, and only when poll has just said there is something to read
//   (a service without a poll report asks poll first, without waiting): a
//   read never meets EAGAIN, and what does not fit stays in the kernel,
//   which holds the caller back, for the next poll to report (the built-in
//   driver reads a chunk behind its ring's room as well, and drops it, as a
//   UART drops what finds its ring full). Every read moves the input
//   epoch, so a busy door knows a key may have come.
// - A wait for room ends when there is room, the line is gone, or a stop
//   signal came (the door ends at its next console step).
// - A drain ends when everything queued is handed to the line, the line is
//   gone, or it took nothing for 10 s (a dead line never keeps a node). A
//   real serial port then still has the kernel's queue to send at line
//   speed: that gets the same 10 s rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <poll.h>
#include <sys/uio.h>

#include "host/host.h"
#include "host/serial_device.h"

struct CallerLine {
    int in_fd = -1;
    int out_fd = -1;
    bool in_socket = false;   // moved with MSG_DONTWAIT: the file stays blocking
    bool out_socket = false;
    bool dead = false;        // lost for good: no carrier, nothing moved
    bool out_blocked = false; // the line refused bytes: wait for room
    bool modem = false;       // DCD and CTS exist (a real serial port)
    ModemLines lines;
    std::int64_t lines_at = 0;
};

// Starts a line on these descriptors (one for both on a device): alive, its
// modem lines read.
void caller_line_open(CallerLine& line, int in_fd, int out_fd);
void caller_line_lose(CallerLine& line);
bool caller_line_carrier(CallerLine& line);
// CTS where the line has modem lines; always clear elsewhere.
bool caller_line_clear_to_send(CallerLine& line);
// Writes the pieces as far as the line takes them now (short writes carried
// on until the line refuses); how many bytes it took. A refusal marks the
// line blocked until the wait reports room; a line found gone is lost.
std::size_t caller_line_move_out(CallerLine& line, const iovec* pieces, int count);
// One read into the pieces, up to their size (at least one byte): how many
// bytes came. Read only when poll said there is something to read (input,
// an end, an error); an end or a failure loses the line (0 then).
std::size_t caller_line_move_in(CallerLine& line, const iovec* pieces, int count);
// Poll's word on the line's input now, without waiting: the events a
// service without a poll report reads by (0: nothing to read).
short caller_line_input_now(const CallerLine& line);
// Test seam: called after every write to the caller's line that moved
// bytes, with their count (a test acts when the line has moved so many).
void host_set_line_moved_hook(void (*hook)(std::size_t count));
// The host wait watches the line; service is called after every wait with
// what poll() reported for it.
void caller_line_watch(const CallerLine& line, bool (*wants_output)(), bool (*wants_input)(),
                       void (*service)(short in_events, short out_events));
// What a wait reported, before the back end's service: room for a refused
// write, and whether a read would find something. And after it: a hang-up
// or an error reported loses the line (what was still readable has been
// taken by then).
void caller_line_room_reported(CallerLine& line, short out_events);
inline bool caller_line_readable(short in_events) { return (in_events & (POLLIN | POLLRDHUP)) != 0; }
void caller_line_trouble_reported(CallerLine& line, short in_events, short out_events);

struct CallerLineSteps {
    std::size_t (*queued)() = nullptr; // bytes still to hand to the line
    void (*service)() = nullptr;       // input in, output out, as far as it goes
    bool (*carrier)() = nullptr;
    bool (*full)() = nullptr;          // no room for one more byte
    // The line itself: one with modem lines is a device with a kernel queue.
    const CallerLine* line = nullptr;
};

// How often a wait looks at a line's modem lines, which have no poll event,
// where the driver cannot tell the carrier watch of a change: a dropped
// carrier on such a serial port is seen within this.
constexpr int caller_line_carrier_look_ms = 1000;
constexpr long long caller_line_drain_give_up_ms = 10000;

// True when there is room now; false when the line is gone or a stop signal
// came first.
bool caller_line_wait_for_room(const CallerLineSteps& line);
void caller_line_drain(const CallerLineSteps& line);
