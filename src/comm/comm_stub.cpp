// The selection layer before any back end exists: a port that is never open.
#include "comm/comm.h"

// Provides the selection layer with no line behind it: settings are stored, opening fails, output
// is dropped and input never comes. Callers can run their usual order of calls and find the port
// closed throughout.
PortDriver port_driver = 1;
std::uint8_t comm_port = 1;
bool comm_open_ok = false;
bool fossil_no_init = false;
std::uint16_t comm_in_buffer_size = 2048;
std::uint16_t comm_out_buffer_size = 2048;

void comm_init()
{
    port_driver = 1;
    comm_port = 1;
    comm_in_buffer_size = 2048;
    comm_out_buffer_size = 2048;
}

// The choice is stored, but no function here acts on it.
void comm_use_fossil() { port_driver = 0; }
void comm_use_internal() { port_driver = 1; }

void comm_get_default_ports(std::uint16_t& base1, std::uint16_t& base2, std::uint16_t& base3,
                            std::uint16_t& base4, std::uint8_t& irq1, std::uint8_t& irq2,
                            std::uint8_t& irq3, std::uint8_t& irq4)
{
    base1 = 0x3F8;
    base2 = 0x2F8;
    base3 = 0x3E8;
    base4 = 0x2E8;
    irq1 = 4;
    irq2 = 3;
    irq3 = 4;
    irq4 = 3;
}

void comm_set_ports(std::uint16_t, std::uint16_t, std::uint16_t, std::uint16_t, std::uint8_t,
                    std::uint8_t, std::uint8_t, std::uint8_t)
{
}

void comm_open(std::uint8_t port)
{
    comm_port = port;
    // The port number is kept although the open fails.
    comm_open_ok = false;
}

void comm_set_baud(std::int32_t) {}
void comm_send_char(std::uint8_t) {}
// Sets c so that the caller does not go on with an old value.
void comm_receive_char(std::uint8_t& c) { c = 0; }
// Stays false like the carrier, so a loop waiting for a key needs a carrier check to end.
bool comm_char_ready() { return false; }
bool comm_carrier() { return false; }
void comm_flush_output() {}
void comm_purge_output() {}
void comm_close(std::uint8_t) {}

void comm_set_line_options(const std::array<Text, 4>&, bool, int) {}
bool comm_stdio_is_line(bool, std::uint8_t) { return false; }
