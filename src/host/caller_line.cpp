// The waits both back ends of the caller's line share.
#include "host/caller_line.h"

#include <algorithm>
#include <cstdint>

#include "host/host.h"
#include "host/serial_device.h"

bool caller_line_take_input(const CallerLineInput& in)
{
    std::uint8_t chunk[4096];
    for (int round = 0; round < in.rounds; ++round) {
        const std::size_t want = std::min(in.room(), sizeof chunk);
        if (want == 0) return true;
        const LineMove m = host_line_read(in.fd, chunk, want);
        if (m.state == LineState::closed) return false;
        if (m.count == 0) return true;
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
        host_wait_line(caller_line_wait_bound_ms);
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
        host_wait_line(caller_line_wait_bound_ms);
    }
    if (!line.serial || !line.carrier()) return;
    int queued = host_serial_out_queue(line.out_fd);
    give_up = host_now_ms() + caller_line_drain_give_up_ms;
    while (queued > 0 && line.carrier() && !host_stop_signal_seen() && host_now_ms() < give_up) {
        host_delay(20);
        const int now_queued = host_serial_out_queue(line.out_fd);
        if (now_queued < queued) give_up = host_now_ms() + caller_line_drain_give_up_ms;
        queued = now_queued;
    }
}
