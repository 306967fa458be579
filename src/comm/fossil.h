// The FOSSIL back end: one interrupt 14h function per operation, with DX =
// fossil_port. On Linux the "driver" is host_int14, which serves the
// connection the BBS handed over; fossil_int14 is the call itself, a seam
// that tests point at a recorder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/connection.h"

extern std::int16_t fossil_port;
extern void (*fossil_int14)(Regs& regs);

// The interrupt call for a function whose register set is AX and DX (the
// rest zero); the result is AX. The usual driver's quick answers come
// inline, since a display file asks and sends for every byte; otherwise the
// whole register set is built and the call made.
std::uint16_t fossil_call_general(std::uint16_t ax, std::uint16_t dx);
[[gnu::always_inline]] inline std::uint16_t fossil_call(std::uint16_t ax, std::uint16_t dx)
{
    if (fossil_int14 == host_int14 && host_int14_quick(ax, dx)) return ax;
    return fossil_call_general(ax, dx);
}

// AL of function 00h: the rate in bits 7-5, 8N1 in the low bits.
std::uint8_t fossil_rate_code(std::int32_t rate);

void fossil_set_baud(std::int32_t rate);
// Inline: a display file sends, and asks for a key, for every byte.
inline void fossil_send_char(std::uint8_t c)
{
    fossil_call(reg_pair(0x01, c), static_cast<std::uint16_t>(fossil_port));
}
// fossil_send_char for each byte, in order.
void fossil_send_run(const std::uint8_t* bytes, std::size_t count);
// c is 0 when no byte was waiting; the result says whether one was taken.
bool fossil_receive_char(std::uint8_t& c);
inline bool fossil_char_ready()
{
    const std::uint16_t ax = fossil_call(reg_pair(0x03, 0), static_cast<std::uint16_t>(fossil_port));
    return (reg_hi(ax) & FOSSIL_DATA_READY) != 0;
}
// Key looks (03h) in a row that would find nothing and change nothing but a
// count, and the taking of n of them: a long display asks in one go.
inline std::uint32_t fossil_quiet_looks()
{
    return fossil_int14 == host_int14 ? host_int14_quiet_looks(static_cast<std::uint16_t>(fossil_port)) : 0;
}
inline void fossil_count_looks(std::uint32_t n) { host_int14_count_looks(n); }
bool fossil_carrier();
bool fossil_init();
void fossil_deinit();
void fossil_flush_output();
void fossil_purge_output();
void fossil_purge_input();
