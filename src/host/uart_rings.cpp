// The built-in driver's rings and their service, where the line is served.
#include "host/uart_rings.h"

#include <algorithm>
#include <cstring>
#include <poll.h>
#include <sys/uio.h>

#include "host/host.h"
#include "host/serial_device.h"

namespace {

// The ports and what the wait's service needs to know of them, owned here.
struct UartRings {
    std::array<UartPort, 4> ports;
    std::uint8_t watched = 0;       // the port whose device the host wait watches
    std::uint8_t steps_port = 0;    // the port the shared line steps are taken for
};
UartRings rings;

UartPort* open_entry(std::uint8_t port)
{
    if (port < 1 || port > 4) return nullptr;
    UartPort* p = &rings.ports[port - 1];
    return p->uart_active ? p : nullptr;
}

// Nobody is there to take what is queued.
void drop_queued(UartPort& p)
{
    p.out_read = p.out_write;
    p.port_status = static_cast<std::uint8_t>((p.port_status | OUT_EMPTY) & ~OUT_FULL);
}

// The handler's work for one port, with what poll said of its device.
// Received data first, in one read of what the device has: into the ring's
// room, in at most two pieces (it may wrap); the bytes behind them find the
// ring full and are dropped, as the UART's would be (more than a chunk
// behind them waits for the next service, which poll reports at once).
// Then the transmit ring out as far as the device takes it (the
// hand-over's own step).
void serve(UartPort& p, std::uint8_t port, short in_events, short out_events)
{
    p.unserviced_calls = 0;
    caller_line_room_reported(p.line, out_events);
    if (caller_line_readable(in_events) && !p.line.dead) {
        const std::size_t room = p.in_size - uart_in_count(p);
        std::uint8_t dropped[4096];
        iovec pieces[3];
        uart_ring_pieces(p.in_ring, p.in_write, room, pieces);
        pieces[2] = {dropped, sizeof dropped};
        const std::size_t count = caller_line_move_in(p.line, pieces, 3);
        if (count > 0) p.port_status &= static_cast<std::uint8_t>(~IN_EMPTY);
        const std::size_t kept = std::min(count, room);
        if (kept > 0) {
            p.in_write = static_cast<std::uint16_t>((p.in_write + kept) % p.in_size);
            if (p.in_write == p.in_read) p.port_status |= IN_FULL;
        }
    }
    host_uart_hand_over(port);
    // What was still readable is in the ring now; the hang-up stands.
    caller_line_trouble_reported(p.line, in_events, out_events);
    if (!p.line.dead) return;
    if (rings.watched == port) rings.watched = 0;
    drop_queued(p);
}

bool wants_output()
{
    UartPort* p = open_entry(rings.watched);
    return p && !p->line.dead && !(p->port_status & OUT_EMPTY);
}

// The host wait's line service: the port it watches, with what poll
// reported. Any other open port is served by host_uart_service.
void on_line_events(short in_events, short out_events)
{
    const std::uint8_t port = rings.watched;
    if (UartPort* p = open_entry(port)) serve(*p, port, in_events, out_events);
}

void watch(std::uint8_t port, const CallerLine& line)
{
    caller_line_watch(line, wants_output, nullptr, on_line_events);
    rings.watched = port;
}

std::size_t queued_step()
{
    UartPort* p = open_entry(rings.steps_port);
    return p ? uart_out_count(*p) : 0;
}
bool carrier_step()
{
    UartPort* p = open_entry(rings.steps_port);
    return p && caller_line_carrier(p->line);
}
bool full_step()
{
    UartPort* p = open_entry(rings.steps_port);
    return p && (p->port_status & OUT_FULL);
}

CallerLineSteps steps(UartPort& p, std::uint8_t port)
{
    // The shared waits block in the host wait, which must watch this port.
    if (rings.watched != port) watch(port, p.line);
    rings.steps_port = port;
    return {queued_step, host_uart_service, carrier_step, full_step, &p.line};
}

} // namespace

std::array<UartPort, 4>& host_uart_ports() { return rings.ports; }

void host_uart_init()
{
    for (UartPort& p : rings.ports) {
        UartPort fresh;
        fresh.uart_base = p.uart_base;
        fresh.uart_irq = p.uart_irq;
        fresh.device = p.device;
        p = std::move(fresh);
    }
    rings.watched = 0;
    rings.steps_port = 0;
}

bool host_uart_open(std::uint8_t port, std::uint16_t in_size, std::uint16_t out_size)
{
    if (port < 1 || port > 4) return false;
    UartPort& p = rings.ports[port - 1];
    if (p.uart_active || in_size == 0 || out_size == 0) return false;
    std::string path = p.device.empty() ? "/dev/ttyS" + std::to_string(port - 1) : p.device;
    int fd = host_serial_open(path);
    if (fd < 0) return false;
    caller_line_open(p.line, fd, fd);
    p.in_size = in_size;
    p.out_size = out_size;
    p.in_ring.assign(in_size, 0);
    p.out_ring.assign(out_size, 0);
    p.uart_active = true;
    p.unserviced_calls = 0;
    watch(port, p.line);
    return true;
}

void host_uart_close(std::uint8_t port)
{
    UartPort* p = open_entry(port);
    if (!p) return;
    p->uart_active = false;
    if (rings.watched == port) {
        host_clear_line_watch();
        rings.watched = 0;
    }
    host_serial_close(p->line.in_fd);
    p->line = CallerLine {};
    p->in_ring.clear();
    p->in_ring.shrink_to_fit();
    p->out_ring.clear();
    p->out_ring.shrink_to_fit();
}

void host_uart_service()
{
    // No poll report: poll is asked first, so a device is read only when it
    // has something to give.
    for (std::uint8_t port = 1; port <= 4; ++port)
        if (UartPort* p = open_entry(port)) serve(*p, port, caller_line_input_now(p->line), 0);
}

void host_uart_hand_over(std::uint8_t port)
{
    UartPort* p = open_entry(port);
    if (!p || (p->port_status & OUT_EMPTY)) return;
    if (p->line.dead) {
        drop_queued(*p);
        return;
    }
    iovec pieces[2];
    uart_ring_pieces(p->out_ring, p->out_read, uart_out_count(*p), pieces);
    const std::size_t moved = caller_line_move_out(p->line, pieces, 2);
    if (moved > 0) {
        p->out_read = static_cast<std::uint16_t>((p->out_read + moved) % p->out_size);
        p->port_status &= static_cast<std::uint8_t>(~OUT_FULL);
        if (p->out_read == p->out_write) p->port_status |= OUT_EMPTY;
    }
    if (p->line.dead) drop_queued(*p);
}

bool host_uart_wait_for_room(std::uint8_t port)
{
    UartPort* p = open_entry(port);
    return p && caller_line_wait_for_room(steps(*p, port));
}

void host_uart_drain(std::uint8_t port)
{
    UartPort* p = open_entry(port);
    if (p) caller_line_drain(steps(*p, port));
}

void host_uart_wait(std::uint8_t port, int ms)
{
    UartPort* p = open_entry(port);
    if (!p || p->line.dead) return;
    if (rings.watched != port) watch(port, p->line);
    host_wait_line(ms);
}
