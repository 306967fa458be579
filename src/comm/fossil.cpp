// The FOSSIL back end.
#include "comm/fossil.h"

std::int16_t fossil_port = 0;
void (*fossil_int14)(Regs& regs) = host_int14;

std::uint16_t fossil_call_general(std::uint16_t ax, std::uint16_t dx)
{
    Regs r;
    r.ax = ax;
    r.dx = dx;
    if (fossil_int14 == host_int14)
        host_int14_general(r);
    else
        fossil_int14(r);
    return r.ax;
}

void fossil_send_run(const std::uint8_t* bytes, std::size_t count)
{
    if (fossil_int14 == host_int14) {
        host_int14_send_run(static_cast<std::uint16_t>(fossil_port), bytes, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) fossil_send_char(bytes[i]);
}

namespace {

Regs call(std::uint8_t ah, std::uint8_t al = 0)
{
    Regs r;
    r.ax = reg_pair(ah, al);
    r.dx = static_cast<std::uint16_t>(fossil_port);
    fossil_int14(r);
    return r;
}

} // namespace

std::uint8_t fossil_rate_code(std::int32_t rate)
{
    std::uint8_t bits = 0; // an unknown rate gets 19200's code
    if (rate < 65536) {
        switch (static_cast<std::uint16_t>(rate)) {
        case 300: bits = 2; break;
        case 600: bits = 3; break;
        case 1200: bits = 4; break;
        case 2400: bits = 5; break;
        case 4800: bits = 6; break;
        case 9600: bits = 7; break;
        case 19200: bits = 0; break;
        case 38400: bits = 1; break;
        case 57600: bits = 2; break;
        default: break;
        }
    } else if (rate == 76800) {
        bits = 3;
    } else if (rate == 115200) {
        bits = 4;
    }
    return static_cast<std::uint8_t>(bits << 5 | 0x03);
}

void fossil_set_baud(std::int32_t rate) { call(0x00, fossil_rate_code(rate)); }

bool fossil_receive_char(std::uint8_t& c)
{
    c = 0;
    if ((reg_hi(call(0x03).ax) & 0x01) == 0) return false;
    c = reg_lo(call(0x02).ax);
    return true;
}

bool fossil_carrier() { return (reg_lo(call(0x03).ax) & 0x80) != 0; }

bool fossil_init()
{
    Regs r;
    r.ax = reg_pair(0x04, 0);
    r.bx = 0;
    r.dx = static_cast<std::uint16_t>(fossil_port);
    fossil_int14(r);
    return r.ax == 0x1954;
}

void fossil_deinit() { call(0x05); }

void fossil_flush_output() { call(0x08); }

void fossil_purge_output() { call(0x09); }

void fossil_purge_input() { call(0x0A); }
