// The FOSSIL back end: one interrupt 14h function per operation, with DX =
// fossil_port. On Linux the "driver" is host_int14, which serves the
// connection the BBS handed over; fossil_int14 is the call itself, a seam
// that tests point at a recorder.
#pragma once

#include <cstdint>

#include "host/connection.h"

extern std::int16_t fossil_port;
extern void (*fossil_int14)(Regs& regs);

// AL of function 00h: the rate in bits 7-5, 8N1 in the low bits.
std::uint8_t fossil_rate_code(std::int32_t rate);

void fossil_set_baud(std::int32_t rate);
// Inline: a display file sends, and asks for a key, for every byte.
inline void fossil_send_char(std::uint8_t c)
{
    Regs r;
    r.ax = reg_pair(0x01, c);
    r.dx = static_cast<std::uint16_t>(fossil_port);
    fossil_int14(r);
}
// c is 0 when no byte was waiting; the result says whether one was taken.
bool fossil_receive_char(std::uint8_t& c);
inline bool fossil_char_ready()
{
    Regs r;
    r.ax = reg_pair(0x03, 0);
    r.dx = static_cast<std::uint16_t>(fossil_port);
    fossil_int14(r);
    return (reg_hi(r.ax) & FOSSIL_DATA_READY) != 0;
}
bool fossil_carrier();
bool fossil_init();
void fossil_deinit();
void fossil_flush_output();
void fossil_purge_output();
void fossil_purge_input();
