// The built-in driver over Linux serial devices.
#include "comm/uart.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <poll.h>
#include <sys/uio.h>

#include "host/caller_line.h"
#include "host/host.h"
#include "host/serial_device.h"

UartPort uart_ports[4];

namespace {

// An operation asked this often without the device being serviced reads it
// (a door that neither sends nor waits still sees input and hang-ups);
// counting calls keeps the clock out of the per-byte path.
constexpr int stale_calls = 1024;

// The driver's own record beside the ports, owned here.
struct UartDriver {
    std::uint8_t watched = 0;       // the port whose device the host wait watches
    UartPort* receiving = nullptr;  // the port a service takes input for
    std::uint8_t steps_port = 0;    // the port the shared line steps are taken for
};
UartDriver driver;

UartPort* entry(std::uint8_t port)
{
    if (port < 1 || port > 4) return nullptr;
    return &uart_ports[port - 1];
}

UartPort* open_entry(std::uint8_t port)
{
    UartPort* p = entry(port);
    return p && p->uart_active ? p : nullptr;
}

std::uint16_t advance(std::uint16_t index, std::uint16_t size)
{
    return static_cast<std::uint16_t>(index + 1 >= size ? 0 : index + 1);
}

void lose_line(UartPort& p, std::uint8_t port)
{
    caller_line_lose(p.line);
    if (driver.watched == port) driver.watched = 0;
}

std::size_t in_count(const UartPort& p)
{
    if (p.port_status & IN_FULL) return p.in_size;
    return static_cast<std::size_t>((p.in_write + p.in_size - p.in_read) % p.in_size);
}

std::size_t out_count(const UartPort& p)
{
    if (p.port_status & OUT_FULL) return p.out_size;
    return static_cast<std::size_t>((p.out_write + p.out_size - p.out_read) % p.out_size);
}

// Stores count bytes after index `write` of a ring (the caller made sure
// they fit), in at most two pieces: storing advances, then stores.
std::uint16_t store(std::vector<std::uint8_t>& ring, std::uint16_t write, const std::uint8_t* bytes,
                    std::size_t count)
{
    const std::size_t size = ring.size();
    const std::size_t first = (write + 1u) % size;
    const std::size_t head = std::min(count, size - first);
    std::memcpy(ring.data() + first, bytes, head);
    std::memcpy(ring.data(), bytes + head, count - head);
    return static_cast<std::uint16_t>((write + count) % size);
}

std::size_t receive_room() { return driver.receiving && !driver.receiving->line.dead ? 1024 : 0; }

bool receive_piece(const std::uint8_t* bytes, std::size_t count)
{
    UartPort& p = *driver.receiving;
    p.port_status &= static_cast<std::uint8_t>(~IN_EMPTY);
    const std::size_t kept = std::min(count, static_cast<std::size_t>(p.in_size) - in_count(p));
    if (kept > 0) {
        p.in_write = store(p.in_ring, p.in_write, bytes, kept);
        if (p.in_write == p.in_read) p.port_status |= IN_FULL;
    }
    return true;
}

// Received data: every byte the device has goes through the ring's door;
// those that find the ring full are dropped, as the UART's would be.
void receive_work(UartPort& p, std::uint8_t port)
{
    if (p.line.dead) return;
    driver.receiving = &p;
    CallerLineInput in;
    in.fd = p.line.in_fd;
    in.socket = p.line.in_socket;
    in.room = receive_room;
    in.take = receive_piece;
    in.rounds = 16;
    const bool up = caller_line_take_input(in);
    driver.receiving = nullptr;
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
        if (driver.watched == port) driver.watched = 0;
        return;
    }
    std::size_t size = p.out_size;
    std::size_t first = advance(p.out_read, p.out_size);
    std::size_t count = out_count(p);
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

void run_if_stale(UartPort& p)
{
    if (++p.unserviced_calls >= stale_calls) uart_interrupt();
}

bool wants_output()
{
    UartPort* p = open_entry(driver.watched);
    return p && !p->line.dead && !(p->port_status & OUT_EMPTY);
}

void on_line_events(short in_events, short out_events)
{
    std::uint8_t port = driver.watched;
    UartPort* p = open_entry(port);
    if (!p) return;
    caller_line_room_reported(p->line, out_events);
    uart_interrupt();
    // What was still readable is in the ring now; the hang-up stands.
    caller_line_trouble_reported(p->line, in_events, out_events);
    if (p->line.dead) transmit_work(*p, port);
}

void watch(std::uint8_t port, const CallerLine& line)
{
    caller_line_watch(line, wants_output, nullptr, on_line_events);
    driver.watched = port;
}

std::size_t queued_step()
{
    UartPort* p = open_entry(driver.steps_port);
    return p ? out_count(*p) : 0;
}
void service_step() { uart_interrupt(); }
bool carrier_step() { return uart_carrier(driver.steps_port); }
bool full_step()
{
    UartPort* p = open_entry(driver.steps_port);
    return p && (p->port_status & OUT_FULL);
}

CallerLineSteps steps(UartPort& p, std::uint8_t port)
{
    // The shared waits block in the host wait, which must watch this port.
    if (driver.watched != port) watch(port, p.line);
    driver.steps_port = port;
    return {queued_step, service_step, carrier_step, full_step, &p.line};
}

bool make_room(UartPort& p, std::uint8_t port) { return caller_line_wait_for_room(steps(p, port)); }

} // namespace

void uart_driver_init()
{
    for (UartPort& p : uart_ports) {
        std::uint16_t base = p.uart_base;
        std::uint8_t irq = p.uart_irq;
        std::string device = p.device;
        p = UartPort {};
        p.uart_base = base;
        p.uart_irq = irq;
        p.device = device;
    }
    driver = UartDriver {};
}

std::uint16_t uart_divisor(std::int32_t rate)
{
    if (rate < 300) rate = 300;
    if (rate > 115200) rate = 115200;
    return static_cast<std::uint16_t>((2 * 115200 + rate) / (2 * rate));
}

std::uint8_t uart_line_control(std::uint8_t data_bits, char parity, std::uint8_t stop_bits)
{
    std::uint8_t parity_code = 0x00;
    switch (std::toupper(static_cast<unsigned char>(parity))) {
    case 'E': parity_code = 0x18; break;
    case 'O': parity_code = 0x08; break;
    case 'M': parity_code = 0x28; break;
    case 'S': parity_code = 0x38; break;
    default: break;
    }
    std::uint8_t stop_code = stop_bits == 2 ? 0x04 : 0x00;
    std::uint8_t data_code = data_bits >= 5 && data_bits <= 8 ? data_bits - 5 : 0x03;
    return static_cast<std::uint8_t>(parity_code + stop_code + data_code);
}

bool uart_open(std::uint8_t port, std::uint16_t in_size, std::uint16_t out_size)
{
    UartPort* p = entry(port);
    if (!p || p->uart_active || in_size == 0 || out_size == 0) return false;
    std::string path = p->device.empty() ? "/dev/ttyS" + std::to_string(port - 1) : p->device;
    int fd = host_serial_open(path);
    if (fd < 0) return false;
    caller_line_open(p->line, fd, fd);
    p->in_size = in_size;
    p->out_size = out_size;
    p->in_ring.assign(in_size, 0);
    p->out_ring.assign(out_size, 0);
    p->uart_active = true;
    p->unserviced_calls = 0;
    watch(port, p->line);
    return true;
}

void uart_set_line(std::uint8_t port, std::int32_t rate, std::uint8_t data_bits, char parity,
                   std::uint8_t stop_bits)
{
    UartPort* p = open_entry(port);
    if (!p) return;
    p->divisor = uart_divisor(rate);
    p->line_control = uart_line_control(data_bits, parity, stop_bits);
    p->speed = host_serial_set_speed(p->line.in_fd, 115200L / p->divisor);
    host_serial_set_frame(p->line.in_fd, p->line_control);
    uart_purge(port, 'B');
}

std::uint8_t uart_read_byte(std::uint8_t port)
{
    UartPort* p = open_entry(port);
    if (!p) return 0;
    if (p->port_status & IN_EMPTY) return 0;
    p->in_read = advance(p->in_read, p->in_size);
    std::uint8_t c = p->in_ring[p->in_read];
    p->port_status &= static_cast<std::uint8_t>(~IN_FULL);
    if (p->in_read == p->in_write) p->port_status |= IN_EMPTY;
    return c;
}

void uart_write_byte(std::uint8_t port, std::uint8_t byte) { uart_write_run(port, &byte, 1); }

std::size_t uart_write_run(std::uint8_t port, const std::uint8_t* bytes, std::size_t count)
{
    UartPort* p = open_entry(port);
    if (!p || count == 0) return 0;
    if (p->port_status & OUT_FULL) {
        // Room never comes on a line that is gone; the door sees the carrier.
        if (!make_room(*p, port)) return 0;
    }
    const std::size_t take = std::min(count, static_cast<std::size_t>(p->out_size) - out_count(*p));
    p->out_write = store(p->out_ring, p->out_write, bytes, take);
    if (p->out_write == p->out_read) p->port_status |= OUT_FULL;
    p->port_status &= static_cast<std::uint8_t>(~OUT_EMPTY);
    // A full ring is a block worth handing over at once, and the moment to
    // take what came in; smaller ones go out when the door next waits.
    if (p->port_status & OUT_FULL) uart_interrupt();
    return take;
}

std::size_t uart_output_free(std::uint8_t port)
{
    UartPort* p = open_entry(port);
    if (!p) return 0;
    return static_cast<std::size_t>(p->out_size) - out_count(*p);
}

void uart_make_room(std::uint8_t port)
{
    UartPort* p = open_entry(port);
    if (!p) return;
    uart_interrupt();
    make_room(*p, port);
}

void uart_hand_over(std::uint8_t port)
{
    UartPort* p = open_entry(port);
    if (!p || (p->port_status & OUT_EMPTY)) return;
    const std::uint16_t was = p->out_read;
    transmit_work(*p, port);
    if (p->out_read != was) host_let_line_move();
}

std::uint16_t uart_input_free(std::uint8_t port)
{
    UartPort* p = open_entry(port);
    if (!p) return 0;
    if (p->port_status & IN_EMPTY) run_if_stale(*p);
    if (p->in_write > p->in_read) return static_cast<std::uint16_t>(p->in_size - (p->in_write - p->in_read));
    if (p->in_write < p->in_read) return static_cast<std::uint16_t>(p->in_read - p->in_write);
    return (p->port_status & IN_FULL) ? 0 : p->in_size;
}

void uart_purge(std::uint8_t port, char selector)
{
    UartPort* p = open_entry(port);
    if (!p) return;
    char s = static_cast<char>(std::toupper(static_cast<unsigned char>(selector)));
    if (s == 'I' || s == 'B') {
        p->in_write = p->in_read = 0;
        p->port_status = static_cast<std::uint8_t>((p->port_status | IN_EMPTY) & ~IN_FULL);
    }
    if (s == 'O' || s == 'B') {
        p->out_write = p->out_read = 0;
        p->port_status = static_cast<std::uint8_t>((p->port_status | OUT_EMPTY) & ~OUT_FULL);
    }
}

void uart_drain(std::uint8_t port)
{
    UartPort* p = open_entry(port);
    if (!p) return;
    caller_line_drain(steps(*p, port));
}

bool uart_carrier(std::uint8_t port)
{
    UartPort* p = open_entry(port);
    if (!p) return false;
    run_if_stale(*p);
    return caller_line_carrier(p->line);
}

bool uart_tx_held(std::uint8_t port)
{
    UartPort* p = open_entry(port);
    return p && !caller_line_clear_to_send(p->line);
}

// The holding register's place is taken by the device's kernel buffer: busy
// when a real port refused the last block and the ring has no room left.
// On a pty there is no transmitter to be busy; a full ring waits in
// uart_write_byte.
bool uart_tx_busy(std::uint8_t port)
{
    UartPort* p = open_entry(port);
    if (!p || !p->line.modem) return false;
    if (!(p->port_status & OUT_FULL)) return false;
    uart_interrupt();
    return (p->port_status & OUT_FULL) != 0;
}

void uart_close(std::uint8_t port)
{
    UartPort* p = open_entry(port);
    if (!p) return;
    p->uart_active = false;
    if (driver.watched == port) {
        host_clear_line_watch();
        driver.watched = 0;
    }
    host_serial_close(p->line.in_fd);
    p->line = CallerLine {};
    p->in_ring.clear();
    p->in_ring.shrink_to_fit();
    p->out_ring.clear();
    p->out_ring.shrink_to_fit();
}

void uart_close_all()
{
    for (std::uint8_t port = 1; port <= 4; ++port) uart_close(port);
}

void uart_interrupt()
{
    for (std::uint8_t port = 1; port <= 4; ++port) {
        UartPort* p = open_entry(port);
        if (!p) continue;
        p->unserviced_calls = 0;
        receive_work(*p, port);
        transmit_work(*p, port);
    }
}

void uart_wait(std::uint8_t port, int ms)
{
    UartPort* p = open_entry(port);
    if (!p || p->line.dead) return;
    if (driver.watched != port) watch(port, p->line);
    host_wait_line(ms);
}
