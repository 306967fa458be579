// The caller's line at descriptor level, and the waits both back ends share.
#include "host/caller_line.h"

#include <algorithm>
#include <cstdint>
#include <poll.h>
#include <string>

#include "host/carrier_watch.h"
#include "host/trace.h"

namespace {

constexpr std::int64_t lines_refresh_ms = 20; // how old a DCD/CTS reading may be

std::string lines_text(const ModemLines& lines)
{
    if (!lines.present) return "none (no modem lines: carrier while the other side is open)";
    return std::string("DCD ") + (lines.dcd ? "on" : "off") + ", CTS " + (lines.cts ? "on" : "off");
}

void refresh_lines(CallerLine& line)
{
    const std::int64_t now = host_now_ms();
    // A change the carrier watch reported makes any earlier reading stale.
    if (now - line.lines_at < lines_refresh_ms && host_carrier_changed_at() < line.lines_at) return;
    const ModemLines was = line.lines;
    line.lines = host_modem_lines(line.in_fd);
    line.lines_at = now;
    if (host_trace_on() && (was.dcd != line.lines.dcd || was.cts != line.lines.cts))
        host_trace("modem", lines_text(line.lines));
}

} // namespace

void caller_line_open(CallerLine& line, int in_fd, int out_fd)
{
    line = CallerLine {};
    line.in_fd = in_fd;
    line.out_fd = out_fd;
    line.in_socket = host_line_is_socket(in_fd);
    line.out_socket = out_fd == in_fd ? line.in_socket : host_line_is_socket(out_fd);
    line.lines = host_modem_lines(in_fd);
    line.lines_at = host_now_ms();
    line.modem = line.lines.present;
    if (host_trace_on()) {
        host_trace("line", "in: descriptor " + std::to_string(in_fd) + ", " + host_trace_descriptor(in_fd));
        if (out_fd != in_fd)
            host_trace("line", "out: descriptor " + std::to_string(out_fd) + ", " + host_trace_descriptor(out_fd));
        host_trace("modem", lines_text(line.lines));
    }
}

void caller_line_lose(CallerLine& line)
{
    if (line.dead) return;
    line.dead = true;
    host_trace("line", "lost: the other side closed, or the line failed (EOF, EIO, EPIPE, a reset, a hang-up)");
    host_input_arrived(); // a key look now meets the hang-up
    host_line_lost();
    // Nothing more will come: a dead descriptor must not wake every wait.
    if (host_line_watched(line.in_fd)) host_clear_line_watch();
}

bool caller_line_carrier(CallerLine& line)
{
    if (line.dead || line.in_fd < 0 || host_hangup_seen()) return false;
    if (!line.modem) return true;
    refresh_lines(line);
    return line.lines.dcd;
}

bool caller_line_clear_to_send(CallerLine& line)
{
    if (!line.modem) return true;
    refresh_lines(line);
    return line.lines.cts;
}

std::size_t caller_line_move_out(CallerLine& line, const iovec* pieces, int count)
{
    if (line.dead || line.out_blocked) return 0;
    const LineMove m = host_line_write(line.out_fd, pieces, count, line.out_socket);
    if (host_trace_on()) host_trace_pieces(TraceDirection::out, pieces, count, m.count);
    if (m.state == LineState::would_block) line.out_blocked = true;
    if (m.state == LineState::closed) caller_line_lose(line);
    return m.count;
}

void caller_line_watch(const CallerLine& line, bool (*wants_output)(), bool (*wants_input)(),
                       void (*service)(short in_events, short out_events))
{
    HostLineWatch w;
    w.in_fd = line.in_fd;
    w.out_fd = line.out_fd;
    w.wants_output = wants_output;
    w.wants_input = wants_input;
    w.service = service;
    // Poll reports a pty's, pipe's or socket's hang-up: only DCD needs a look.
    w.look_every_ms = line.modem ? caller_line_carrier_look_ms : -1;
    host_set_line_watch(w);
}

void caller_line_room_reported(CallerLine& line, short out_events)
{
    if ((out_events & POLLOUT) != 0) line.out_blocked = false;
}

void caller_line_trouble_reported(CallerLine& line, short in_events, short out_events)
{
    if (((in_events | out_events) & (POLLHUP | POLLERR | POLLNVAL)) != 0) caller_line_lose(line);
}

bool caller_line_take_input(const CallerLineInput& in)
{
    std::uint8_t chunk[4096];
    for (int round = 0; round < in.rounds; ++round) {
        const std::size_t want = std::min(in.room(), sizeof chunk);
        if (want == 0) return true;
        if ((round > 0 || !in.readable) && !host_line_readable(in.fd)) return true;
        const LineMove m = host_line_read(in.fd, chunk, want, in.socket);
        if (m.state == LineState::closed) return false;
        if (m.count == 0) return true;
        if (host_trace_on()) host_trace_bytes(TraceDirection::in, chunk, m.count);
        host_input_arrived();
        if (!in.take(chunk, m.count)) return true;
        if (m.count < want) return true;
    }
    return true;
}

bool caller_line_wait_for_room(const CallerLineSteps& line)
{
    while (line.full()) {
        line.service();
        if (!line.full()) break;
        // Room never comes on a line that is gone; the door sees the carrier.
        if (!line.carrier() || host_stop_signal_seen()) return false;
        host_wait_line(-1);
    }
    return true;
}

void caller_line_drain(const CallerLineSteps& line)
{
    std::size_t last = line.queued();
    std::int64_t give_up = host_now_ms() + caller_line_drain_give_up_ms;
    for (;;) {
        line.service();
        const std::size_t left = line.queued();
        if (left == 0 || !line.carrier() || host_stop_signal_seen()) break;
        if (left < last) {
            last = left;
            give_up = host_now_ms() + caller_line_drain_give_up_ms;
        } else if (host_now_ms() >= give_up) {
            break;
        }
        host_wait_line(static_cast<int>(std::max<std::int64_t>(0, give_up - host_now_ms())));
    }
    // A line found gone has no carrier, so this is a live serial port.
    if (!line.line->modem || !line.carrier()) return;
    const int fd = line.line->out_fd;
    int queued = host_serial_out_queue(fd);
    give_up = host_now_ms() + caller_line_drain_give_up_ms;
    while (queued > 0 && line.carrier() && !host_stop_signal_seen() && host_now_ms() < give_up) {
        host_delay(20);
        const int now_queued = host_serial_out_queue(fd);
        if (now_queued < queued) give_up = host_now_ms() + caller_line_drain_give_up_ms;
        queued = now_queued;
    }
}
