// The caller's line at descriptor level, and the waits both back ends share.
#include "host/caller_line.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/uio.h>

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
    // The lasting signs of a lost line come first; a DCD still high does not bring back a line
    // that is dead or hung up.
    if (line.dead || line.in_fd < 0 || host_hangup_seen()) return false;
    // Without modem lines there is no DCD to ask, so the carrier holds until one of the signs
    // above appears.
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

namespace {

// The errors that mean the other side is gone for good.
bool gone(int err) { return err == EIO || err == EPIPE || err == ECONNRESET || err == ENXIO || err == EBADF; }

struct LineMoves {
    void (*moved_hook)(std::size_t count) = nullptr; // the test seam that sees the writes
};
LineMoves moves;

} // namespace

void host_set_line_moved_hook(void (*hook)(std::size_t count)) { moves.moved_hook = hook; }

std::size_t caller_line_move_out(CallerLine& line, const iovec* pieces, int count)
{
    if (line.dead || line.out_blocked) return 0;
    iovec left[4];
    int n_left = 0;
    for (int i = 0; i < count && n_left < 4; ++i)
        if (pieces[i].iov_len > 0) left[n_left++] = pieces[i];
    std::size_t moved = 0;
    bool lost = false;
    while (n_left > 0) {
        msghdr m {};
        m.msg_iov = left;
        m.msg_iovlen = static_cast<std::size_t>(n_left);
        const ssize_t n = line.out_socket ? sendmsg(line.out_fd, &m, MSG_DONTWAIT | MSG_NOSIGNAL)
                                          : writev(line.out_fd, left, n_left);
        if (n < 0) {
            if (errno == EINTR) continue;
            // Any other refusal waits for the wait's word that there is room.
            lost = gone(errno);
            line.out_blocked = !lost;
            break;
        }
        moved += static_cast<std::size_t>(n);
        auto k = static_cast<std::size_t>(n);
        int first = 0;
        while (first < n_left && k >= left[first].iov_len) k -= left[first++].iov_len;
        for (int i = first; i < n_left; ++i) left[i - first] = left[i];
        n_left -= first;
        if (n_left > 0) {
            left[0].iov_base = static_cast<char*>(left[0].iov_base) + k;
            left[0].iov_len -= k;
        }
    }
    if (moved > 0 && moves.moved_hook) moves.moved_hook(moved);
    if (host_trace_on()) host_trace_pieces(TraceDirection::out, pieces, count, moved);
    if (lost) caller_line_lose(line);
    return moved;
}

std::size_t caller_line_move_in(CallerLine& line, const iovec* pieces, int count)
{
    if (line.dead) return 0;
    for (;;) {
        msghdr m {};
        m.msg_iov = const_cast<iovec*>(pieces);
        m.msg_iovlen = static_cast<std::size_t>(count);
        const ssize_t n = line.in_socket ? recvmsg(line.in_fd, &m, MSG_DONTWAIT) : readv(line.in_fd, pieces, count);
        if (n > 0) {
            if (host_trace_on()) host_trace_pieces(TraceDirection::in, pieces, count, static_cast<std::size_t>(n));
            host_input_arrived();
            return static_cast<std::size_t>(n);
        }
        if (n < 0 && errno == EINTR) continue;
        // End of file, or a line that failed; anything else (the bytes poll
        // saw taken by another reader of a shared file) leaves it up.
        if (n == 0 || gone(errno)) caller_line_lose(line);
        return 0;
    }
}

short caller_line_input_now(const CallerLine& line)
{
    if (line.dead || line.in_fd < 0) return 0;
    pollfd p {line.in_fd, POLLIN | POLLRDHUP, 0};
    return poll(&p, 1, 0) > 0 ? p.revents : 0;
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
    // poll() reports these three without being asked for them, so they can show up in either set
    // of events.
    if (((in_events | out_events) & (POLLHUP | POLLERR | POLLNVAL)) != 0) caller_line_lose(line);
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
