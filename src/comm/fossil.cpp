// The FOSSIL back end.
#include "comm/fossil.h"

namespace {

// Turns each serial operation into a driver request on the port held in this one record. Sending,
// receiving and status go straight to the host connection when the usual driver is set, and
// otherwise through its interrupt function with registers built per call; the remaining operations
// take the interrupt route with either driver.
FossilBackEnd fossil;


Regs call(std::uint8_t ah, std::uint8_t al = 0)
{
    Regs r;
    r.ax = reg_pair(ah, al);
    r.dx = fossil_dx();
    fossil.fossil_int14(r);
    return r;
}

// 03h's AX, from the driver's own status where it is the usual one.
std::uint16_t status() { return fossil_direct() ? host_connection_status(fossil_dx()) : call(FOSSIL_STATUS).ax; }

} // namespace

FossilBackEnd& fossil_back_end() { return fossil; }

void fossil_send_char(std::uint8_t c) { fossil_send_run(&c, 1); }

void fossil_send_run(const std::uint8_t* bytes, std::size_t count)
{
    if (fossil_direct()) {
        host_connection_send_run(fossil_dx(), bytes, count);
        return;
    }
    for (std::size_t i = 0; i < count; ++i) call(FOSSIL_SEND, bytes[i]);
}

bool fossil_char_ready() { return (reg_hi(status()) & FOSSIL_DATA_READY) != 0; }

// The rate code fills bits 7-5 above the frame bits: 9600 gives 7, so 7 << 5 | 3 = 0xE3.
std::uint8_t fossil_rate_code(std::int32_t rate)
{
    std::uint8_t bits = 0; // an unknown rate gets 19200's code
    // Without this bound the 16-bit cast would wrap, and 65836 would pass for 300.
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

void fossil_set_baud(std::int32_t rate)
{
    // Codes are shared, 1200 and 115200 both giving 0x83, so the real rate is told first.
    host_int14_rate_meant(rate);
    call(FOSSIL_SET_SPEED, fossil_rate_code(rate));
}

bool fossil_receive_char(std::uint8_t& c)
{
    c = 0;
    // The receive request is made only once a byte is waiting; otherwise c stays 0.
    if (!fossil_char_ready()) return false;
    if (fossil_direct())
        host_connection_receive_char(fossil_dx(), c);
    else
        c = reg_lo(call(FOSSIL_RECEIVE).ax);
    return true;
}

bool fossil_carrier() { return (reg_lo(status()) & FOSSIL_CARRIER) != 0; }

bool fossil_init()
{
    Regs r;
    r.ax = reg_pair(FOSSIL_INIT, 0);
    // BX must be set too, which call() does not do.
    r.bx = 0;
    r.dx = fossil_dx();
    fossil.fossil_int14(r);
    return r.ax == FOSSIL_SIGNATURE;
}

void fossil_deinit() { call(FOSSIL_DEINIT); }

void fossil_flush_output() { call(FOSSIL_DRAIN); }

void fossil_purge_output() { call(FOSSIL_PURGE_OUTPUT); }

void fossil_purge_input() { call(FOSSIL_PURGE_INPUT); }
