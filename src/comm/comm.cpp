// The serial selection layer.
#include "comm/comm.h"

#include "comm/fossil.h"
#include "comm/uart.h"
#include "host/connection.h"
#include "host/host.h"
#include "host/serial_device.h"

namespace {

// One shared state for the whole layer. Functions below look at its port_driver on each call, so a
// switch of driver takes effect at the very next call.
CommLayer layer;

constexpr std::uint16_t default_base[4] = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
constexpr std::uint8_t default_irq[4] = {4, 3, 4, 3};
// CTS has no poll event: while it is held low the wait looks again this often.
constexpr int clear_to_send_poll_ms = 100;

bool built_in() { return layer.port_driver == PortDriver::built_in; }

} // namespace

CommLayer& comm_layer() { return layer; }

void comm_init()
{
    layer.port_driver = PortDriver::built_in;
    layer.comm_port = 1;
    layer.comm_in_buffer_size = 2048;
    layer.comm_out_buffer_size = 2048;
}

// Element i belongs to port i + 1. Each name goes to three places: the layer, which answers
// comm_port_device and comm_stdio_is_line, the built-in driver's port, and the options of the host
// connection.
void comm_set_line_options(const std::array<Text, 4>& device, bool telnet, int handle)
{
    ConnectionOptions options;
    for (std::size_t i = 0; i < 4; ++i) {
        layer.line_device[i] = device[i].str();
        uart_ports()[i].device = layer.line_device[i];
        options.device[i] = layer.line_device[i];
    }
    layer.line_handle = handle;
    options.telnet = telnet;
    options.handle = handle;
    host_connection_configure(options);
}

bool comm_stdio_is_line(bool use_fossil, std::uint8_t com_port)
{
    if (!use_fossil || layer.line_handle >= 0) return false;
    // The range test must stay first: it keeps com_port - 1 from indexing outside the four names.
    // With the fossil driver and no handle (-1), port 2 without a device name gives true, and with
    // one gives false.
    return com_port < 1 || com_port > 4 || layer.line_device[com_port - 1].empty();
}

// Only the selector changes here; nothing is opened or closed, so comm_open has to follow before
// the chosen driver has a port.
void comm_use_fossil() { layer.port_driver = PortDriver::fossil; }
void comm_use_internal() { layer.port_driver = PortDriver::built_in; }

void comm_get_default_ports(std::uint16_t& base1, std::uint16_t& base2, std::uint16_t& base3,
                            std::uint16_t& base4, std::uint8_t& irq1, std::uint8_t& irq2,
                            std::uint8_t& irq3, std::uint8_t& irq4)
{
    base1 = default_base[0];
    base2 = default_base[1];
    base3 = default_base[2];
    base4 = default_base[3];
    irq1 = default_irq[0];
    irq2 = default_irq[1];
    irq3 = default_irq[2];
    irq4 = default_irq[3];
}

void comm_set_ports(std::uint16_t base1, std::uint16_t base2, std::uint16_t base3, std::uint16_t base4,
                    std::uint8_t irq1, std::uint8_t irq2, std::uint8_t irq3, std::uint8_t irq4)
{
    const std::uint16_t base[4] = {base1, base2, base3, base4};
    const std::uint8_t irq[4] = {irq1, irq2, irq3, irq4};
    for (int i = 0; i < 4; ++i) {
        uart_ports()[i].uart_base = base[i];
        uart_ports()[i].uart_irq = irq[i];
    }
}

// The result is left in comm_open_ok, not returned. The buffer sizes are read here, so a change to
// them counts only from the next open.
void comm_open(std::uint8_t port)
{
    layer.comm_port = port;
    if (built_in()) {
        uart_close_all();
        layer.comm_open_ok = uart_open(port, layer.comm_in_buffer_size, layer.comm_out_buffer_size);
        return;
    }
    // The fossil side counts ports from 0, so port 1 becomes 0.
    fossil_back_end().fossil_port = static_cast<std::int16_t>(port - 1);
    // With fossil_no_init the driver is taken as already set up: both queues are emptied and the
    // open counts as done.
    if (layer.fossil_no_init) {
        fossil_purge_output();
        fossil_purge_input();
        layer.comm_open_ok = true;
    } else {
        fossil_deinit();
        layer.comm_open_ok = fossil_init();
    }
}

std::string comm_port_device(std::uint8_t port)
{
    if (port < 1 || port > 4) return {};
    const std::string& named = layer.line_device[port - 1];
    // A configured name wins under either driver. Without one, only the built-in driver falls back
    // to a system name, port 1 giving /dev/ttyS0; the fossil driver gives an empty string.
    if (!named.empty() || !built_in()) return named;
    return "/dev/ttyS" + std::to_string(port - 1);
}

int comm_open_error() { return host_serial_open_error(); }

void comm_set_baud(std::int32_t rate)
{
    // Setting the line also purges both of the built-in driver's rings, so bytes still queued are
    // lost.
    if (built_in())
        uart_set_line(layer.comm_port, rate, 8, 'N', 1);
    else if (!layer.fossil_no_init)
        fossil_set_baud(rate);
}

namespace {

// The transmitter may be held (CTS low) or a real port's kernel buffer
// full: the bytes wait, the carrier checked at each round.
bool clear_to_send()
{
    while (uart_tx_held(layer.comm_port) || uart_tx_busy(layer.comm_port)) {
        // Losing the carrier ends the process here, so callers see false only for a stop signal.
        if (!comm_carrier()) host_exit(0);
        if (host_stop_signal_seen()) return false; // the door ends at its next console step
        uart_wait(layer.comm_port, clear_to_send_poll_ms);
    }
    return true;
}

} // namespace

void comm_send_char(std::uint8_t c) { comm_send_run(&c, 1); }

void comm_send_run(const std::uint8_t* bytes, std::size_t count)
{
    if (!built_in()) {
        if (fossil_direct())
            host_connection_send_run(fossil_dx(), bytes, count);
        else
            fossil_send_run(bytes, count);
        return;
    }
    // A write may take only part of the run. Of 300 bytes with 255 taken, the pointer moves on by
    // 255 and the next round, after a new wait for clearance, offers the other 45.
    while (count > 0 && clear_to_send()) {
        const std::size_t took = uart_write_run(layer.comm_port, bytes, count);
        if (took == 0) return; // the line is gone, or a stop signal came
        bytes += took;
        count -= took;
    }
}

void comm_receive_char(std::uint8_t& c)
{
    // An empty ring reads as 0, the same as a received zero byte, so ask comm_char_ready first.
    if (built_in())
        c = uart_read_byte(layer.comm_port);
    else
        fossil_receive_char(c);
}

std::size_t comm_receive(std::uint8_t* bytes, std::size_t size)
{
    if (built_in()) return uart_receive(layer.comm_port, bytes, size);
    if (fossil_direct()) return host_connection_receive(fossil_dx(), bytes, size);
    // A recorder is asked 03h, then 02h, for one byte at a time.
    if (size == 0 || !fossil_receive_char(bytes[0])) return 0;
    return 1;
}

bool comm_char_ready()
{
    if (!built_in()) return fossil_char_ready();
    std::uint8_t p = layer.comm_port;
    if (p < 1 || p > 4 || !uart_ports()[p - 1].uart_active) return false;
    // Free room equal to the ring's size means nothing has arrived: 2048 of 2048 is empty, 2047 is
    // one byte waiting. A lost carrier also counts as ready, so a loop waiting for input gets out.
    return uart_input_free(p) != uart_ports()[p - 1].in_size || !uart_carrier(p);
}

std::size_t comm_room()
{
    // Without a direct connection the fossil side reports 0 here and comm_make_room does nothing,
    // so a loop waiting for room would not end.
    if (!built_in()) return fossil_direct() ? host_connection_room(fossil_dx()) : 0;
    if (uart_tx_held(layer.comm_port)) return 0;
    return uart_output_free(layer.comm_port);
}

void comm_make_room()
{
    if (!built_in()) {
        if (fossil_direct()) host_connection_make_room(fossil_dx());
        return;
    }
    // Unlike comm_room this can block, and it can end the process if the carrier drops meanwhile.
    if (clear_to_send()) uart_make_room(layer.comm_port);
}

void comm_hand_over()
{
    if (built_in())
        host_uart_hand_over(layer.comm_port);
    else if (fossil_direct())
        host_connection_hand_over(fossil_dx());
}

bool comm_carrier() { return built_in() ? uart_carrier(layer.comm_port) : fossil_carrier(); }

void comm_flush_output()
{
    // Waits for queued output to leave, where comm_purge_output throws it away.
    if (built_in())
        uart_drain(layer.comm_port);
    else
        fossil_flush_output();
}

void comm_purge_output()
{
    if (built_in())
        uart_purge(layer.comm_port, 'O');
    else
        fossil_purge_output();
}

void comm_close(std::uint8_t port)
{
    if (built_in())
        uart_close(port);
    else
        fossil_deinit();
}
