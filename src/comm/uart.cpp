// The built-in driver over Linux serial devices.
#include "comm/uart.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "host/caller_line.h"
#include "host/serial_device.h"

namespace {

// An operation asked this often without the device being serviced reads it
// (a door that neither sends nor waits still sees input and hang-ups);
// counting calls keeps the clock out of the per-byte path.
constexpr int stale_calls = 1024;

UartPort* open_entry(std::uint8_t port)
{
    if (port < 1 || port > 4) return nullptr;
    UartPort* p = &uart_ports()[port - 1];
    return p->uart_active ? p : nullptr;
}

void run_if_stale(UartPort& p)
{
    if (++p.unserviced_calls >= stale_calls) host_uart_service();
}

} // namespace

void uart_driver_init() { host_uart_init(); }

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
    return host_uart_open(port, in_size, out_size);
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
    std::uint8_t c = 0;
    // A ring with bytes is taken from as uart_receive takes, which neither
    // services the port nor reads the carrier then.
    if (p && !(p->port_status & IN_EMPTY)) uart_receive(port, &c, 1);
    return c;
}

std::size_t uart_receive(std::uint8_t port, std::uint8_t* bytes, std::size_t size)
{
    UartPort* p = open_entry(port);
    if (!p || size == 0) return 0;
    if (p->port_status & IN_EMPTY) {
        run_if_stale(*p);
        if (p->port_status & IN_EMPTY) {
            // A line that is gone reads as ready and gives 0 (comm_char_ready).
            if (uart_carrier(port)) return 0;
            bytes[0] = 0;
            return 1;
        }
    }
    // Taking advances the read index, then takes: the run after it, in at
    // most two pieces.
    const std::size_t taken = std::min(size, uart_in_count(*p));
    iovec pieces[2];
    uart_ring_pieces(p->in_ring, p->in_read, taken, pieces);
    std::memcpy(bytes, pieces[0].iov_base, pieces[0].iov_len);
    std::memcpy(bytes + pieces[0].iov_len, pieces[1].iov_base, pieces[1].iov_len);
    p->in_read = static_cast<std::uint16_t>((p->in_read + taken) % p->in_size);
    p->port_status &= static_cast<std::uint8_t>(~IN_FULL);
    if (p->in_read == p->in_write) p->port_status |= IN_EMPTY;
    return taken;
}

void uart_write_byte(std::uint8_t port, std::uint8_t byte) { uart_write_run(port, &byte, 1); }

std::size_t uart_write_run(std::uint8_t port, const std::uint8_t* bytes, std::size_t count)
{
    UartPort* p = open_entry(port);
    if (!p || count == 0) return 0;
    if (p->port_status & OUT_FULL) {
        // Room never comes on a line that is gone; the door sees the carrier.
        if (!host_uart_wait_for_room(port)) return 0;
    }
    // Storing advances the write index, then stores: the run after it, in
    // at most two pieces.
    const std::size_t take = std::min(count, static_cast<std::size_t>(p->out_size) - uart_out_count(*p));
    iovec pieces[2];
    uart_ring_pieces(p->out_ring, p->out_write, take, pieces);
    std::memcpy(pieces[0].iov_base, bytes, pieces[0].iov_len);
    std::memcpy(pieces[1].iov_base, bytes + pieces[0].iov_len, pieces[1].iov_len);
    p->out_write = static_cast<std::uint16_t>((p->out_write + take) % p->out_size);
    if (p->out_write == p->out_read) p->port_status |= OUT_FULL;
    p->port_status &= static_cast<std::uint8_t>(~OUT_EMPTY);
    // A full ring is a block worth handing over at once, and the moment to
    // take what came in; smaller ones go out when the door next waits.
    if (p->port_status & OUT_FULL) host_uart_service();
    return take;
}

std::size_t uart_output_free(std::uint8_t port)
{
    UartPort* p = open_entry(port);
    if (!p) return 0;
    return static_cast<std::size_t>(p->out_size) - uart_out_count(*p);
}

void uart_make_room(std::uint8_t port)
{
    UartPort* p = open_entry(port);
    if (!p) return;
    host_uart_service();
    host_uart_wait_for_room(port);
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
    host_uart_drain(port);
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
    host_uart_service();
    return (p->port_status & OUT_FULL) != 0;
}

void uart_close(std::uint8_t port) { host_uart_close(port); }

void uart_close_all()
{
    for (std::uint8_t port = 1; port <= 4; ++port) uart_close(port);
}

void uart_interrupt() { host_uart_service(); }

void uart_wait(std::uint8_t port, int ms) { host_uart_wait(port, ms); }
