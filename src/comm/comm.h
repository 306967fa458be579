// The serial selection layer: the door core's only way to the caller's line.
// Each operation calls the active back end's own operation: the built-in
// UART driver's (uart_, over a Linux serial device), or the FOSSIL back
// end's, which with the usual driver are the inherited connection's line
// operations themselves (host_connection_*, the ones host_int14 calls) and
// through any other driver its interrupt 14h functions (fossil_).
//
// Until a port is opened every operation answers as for a port that is not
// open: no carrier, nothing received, bytes to send are dropped.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "comm/fossil.h"
#include "common/counted_string.h"
#include "common/door_types.h"

// The layer's state, one record under the layer's own names, owned by
// comm.cpp (a test resets it with comm_layer() = {}).
struct CommLayer {
    PortDriver port_driver = PortDriver::built_in;
    std::uint8_t comm_port = 1;
    bool comm_open_ok = false;
    bool fossil_no_init = false;
    std::uint16_t comm_in_buffer_size = 2048;
    std::uint16_t comm_out_buffer_size = 2048;
    // Where the caller's line is, as door_init set it (comm_set_line_options).
    std::array<std::string, 4> line_device;
    int line_handle = -1;
};
CommLayer& comm_layer();

// The layer's start-up step (built-in driver, port 1, rings of 2048).
void comm_init();

void comm_use_fossil();
void comm_use_internal();
void comm_get_default_ports(std::uint16_t& base1, std::uint16_t& base2, std::uint16_t& base3,
                            std::uint16_t& base4, std::uint8_t& irq1, std::uint8_t& irq2,
                            std::uint8_t& irq3, std::uint8_t& irq4);
void comm_set_ports(std::uint16_t base1, std::uint16_t base2, std::uint16_t base3, std::uint16_t base4,
                    std::uint8_t irq1, std::uint8_t irq2, std::uint8_t irq3, std::uint8_t irq4);
void comm_open(std::uint8_t port);
// After a comm_open that failed: the device it tried (empty when the line is
// stdin/stdout or a /H descriptor) and the system's error number (0: none).
std::string comm_port_device(std::uint8_t port);
int comm_open_error();
void comm_set_baud(std::int32_t rate);
void comm_send_char(std::uint8_t c);
// comm_send_char for each byte, in order.
void comm_send_run(const std::uint8_t* bytes, std::size_t count);
void comm_receive_char(std::uint8_t& c);
// The received bytes that wait, up to size, in one call: no wait, 0 when
// none came. A line that is gone gives one NUL, as comm_char_ready then
// reads as ready and comm_receive_char gives 0.
std::size_t comm_receive(std::uint8_t* bytes, std::size_t size);
// A line that is gone reads as ready, as a hung-up descriptor does: a loop
// that only looks for keys (a long display file) then meets the carrier
// check of the key read at once instead of sending on into nothing.
bool comm_char_ready();
// Bytes that can be sent now without the line needing a service first; 0:
// comm_make_room is due (also a line that never says: it is looked at for
// every byte).
std::size_t comm_room();
// The service a full buffer calls for: input in, output out, and a bounded
// wait for room (and for clear-to-send) while the line takes nothing.
void comm_make_room();
// The door now waits for input: what is queued goes to the caller now, as
// far as the line takes it without blocking; the rest goes at the wait.
void comm_hand_over();
bool comm_carrier();
void comm_flush_output();
void comm_purge_output();
void comm_close(std::uint8_t port);

// Where the caller's line is on Linux, set by door_init after the drop file:
// device[n-1] is the device of COMn (empty: /dev/ttySn-1), telnet says the
// inherited connection carries raw telnet, handle is the descriptor given by
// /H<n> (-1: stdin/stdout).
void comm_set_line_options(const std::array<Text, 4>& device, bool telnet, int handle);

// True when the FOSSIL back end will serve stdin/stdout as the caller's line
// (FOSSIL chosen, no DEVICEn for the port, no /H<n>), so the sysop's console
// must not be drawn there.
bool comm_stdio_is_line(bool use_fossil, std::uint8_t com_port);
