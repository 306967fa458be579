// The FOSSIL back end: one interrupt 14h function per operation, with DX =
// fossil_port. On Linux the "driver" is host_int14, which serves the
// connection the BBS handed over; fossil_int14 is the call itself, a seam
// that tests point at a recorder.
//
// With the usual driver the connection's own line operations
// (host_connection_*, which host_int14 itself calls for its functions) are
// this back end's operations: the selection layer calls them straight, and
// the functions here call them too, so there is one path whichever way the
// door asks. A run of bytes, the room for one, the service a full buffer
// calls for and the hand-over are no FOSSIL functions: through a recorder
// a run goes byte by byte (01h each), there is no room, and nothing to hand
// over.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/connection.h"

// The back end's state, one record owned by fossil.cpp: the port (only
// comm_open sets it) and the driver it calls.
struct FossilBackEnd {
    std::int16_t fossil_port = 0;
    void (*fossil_int14)(Regs& regs) = host_int14;
};
FossilBackEnd& fossil_back_end();

// The usual driver (host_int14 itself): its line operations are called
// straight, with DX as their port.
inline bool fossil_direct() { return fossil_back_end().fossil_int14 == host_int14; }
inline std::uint16_t fossil_dx() { return static_cast<std::uint16_t>(fossil_back_end().fossil_port); }

// AL of function 00h: the rate in bits 7-5, 8N1 in the low bits.
std::uint8_t fossil_rate_code(std::int32_t rate);

void fossil_set_baud(std::int32_t rate);
void fossil_send_char(std::uint8_t c);
// fossil_send_char for each byte, in order.
void fossil_send_run(const std::uint8_t* bytes, std::size_t count);
// c is 0 when no byte was waiting; the result says whether one was taken.
bool fossil_receive_char(std::uint8_t& c);
bool fossil_char_ready();
bool fossil_carrier();
bool fossil_init();
void fossil_deinit();
void fossil_flush_output();
void fossil_purge_output();
void fossil_purge_input();
