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
    UartPort* receiving = nullptr;  // the port a service takes input for
    std::uint8_t steps_port = 0;    // the port the shared line steps are taken for
};
UartRings rings;

UartPort* open_entry(std::uint8_t port)
{
    if (port < 1 || port > 4) return nullptr;
    UartPort* p = &rings.ports[port - 1];
    return p->uart_active ? p : nullptr;
}

void lose_line(UartPort& p, std::uint8_t port)
{
    caller_line_lose(p.line);
    if (rings.watched == port) rings.watched = 0;
}

std::size_t receive_room() { return rings.receiving && !rings.receiving->line.dead ? 1024 : 0; }

bool receive_piece(const std::uint8_t* bytes, std::size_t count)
{
    UartPort& p = *rings.receiving;
    p.port_status &= static_cast<std::uint8_t>(~IN_EMPTY);
    const std::size_t kept = std::min(count, static_cast<std::size_t>(p.in_size) - uart_in_count(p));
    if (kept > 0) {
        p.in_write = uart_ring_store(p.in_ring, p.in_write, bytes, kept);
        if (p.in_write == p.in_read) p.port_status |= IN_FULL;
    }
    return true;
}

// Received data: every byte the device has goes through the ring's door;
// those that find the ring full are dropped, as the UART's would be.
void receive_work(UartPort& p, std::uint8_t port)
{
    if (p.line.dead) return;
    rings.receiving = &p;
    CallerLineInput in;
    in.fd = p.line.in_fd;
    in.socket = p.line.in_socket;
    in.room = receive_room;
    in.take = receive_piece;
    in.rounds = 16;
    const bool up = caller_line_take_input(in);
    rings.receiving = nullptr;
    if (!up) lose_line(p, port);
}

// Transmit holding register empty, for as many bytes as the device takes:
// the queued bytes leave in at most two pieces (the ring may wrap).
void transmit_work(UartPort& p, std::uint8_t port)
{
    if (p.port_status & OUT_EMPTY) return;
    if (p.line.dead) {
        // Nobody is there to take them.
        p.out_read = p.out_write;
        p.port_status = static_cast<std::uint8_t>((p.port_status | OUT_EMPTY) & ~OUT_FULL);
        if (rings.watched == port) rings.watched = 0;
        return;
    }
    std::size_t size = p.out_size;
    std::size_t first = uart_ring_next(p.out_read, p.out_size);
    std::size_t count = uart_out_count(p);
    std::size_t head = std::min(count, size - first);
    iovec pieces[2] = {{p.out_ring.data() + first, head}, {p.out_ring.data(), count - head}};
    const std::size_t moved = caller_line_move_out(p.line, pieces, 2);
    if (moved > 0) {
        p.out_read = static_cast<std::uint16_t>((p.out_read + moved) % size);
        p.port_status &= static_cast<std::uint8_t>(~OUT_FULL);
        if (p.out_read == p.out_write) p.port_status |= OUT_EMPTY;
    }
    if (p.line.dead) transmit_work(p, port);
}

bool wants_output()
{
    UartPort* p = open_entry(rings.watched);
    return p && !p->line.dead && !(p->port_status & OUT_EMPTY);
}

void on_line_events(short in_events, short out_events)
{
    std::uint8_t port = rings.watched;
    UartPort* p = open_entry(port);
    if (!p) return;
    caller_line_room_reported(p->line, out_events);
    host_uart_service();
    // What was still readable is in the ring now; the hang-up stands.
    caller_line_trouble_reported(p->line, in_events, out_events);
    if (p->line.dead) transmit_work(*p, port);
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
    rings.receiving = nullptr;
    rings.steps_port = 0;
}

std::uint16_t uart_ring_store(std::vector<std::uint8_t>& ring, std::uint16_t write, const std::uint8_t* bytes,
                              std::size_t count)
{
    const std::size_t size = ring.size();
    const std::size_t first = (write + 1u) % size;
    const std::size_t head = std::min(count, size - first);
    std::memcpy(ring.data() + first, bytes, head);
    std::memcpy(ring.data(), bytes + head, count - head);
    return static_cast<std::uint16_t>((write + count) % size);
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
    for (std::uint8_t port = 1; port <= 4; ++port) {
        UartPort* p = open_entry(port);
        if (!p) continue;
        p->unserviced_calls = 0;
        receive_work(*p, port);
        transmit_work(*p, port);
    }
}

void host_uart_hand_over(std::uint8_t port)
{
    UartPort* p = open_entry(port);
    if (!p || (p->port_status & OUT_EMPTY)) return;
    const std::uint16_t was = p->out_read;
    transmit_work(*p, port);
    if (p->out_read != was) host_let_line_move();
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
