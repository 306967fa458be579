// The connection the BBS handed over, served the way a FOSSIL driver serves
// its port: host_int14 takes a FOSSIL register set and answers it.
//
// Principles of operation
// - Which connection: for port DX (0 = COM1) the device DEVICEn when one is
//   set, else descriptor n of /H<n>, else stdin (input) and stdout (output).
//   It is taken at the first call for the port: a terminal is made raw (no
//   echo, no line editing, no signals, 8 bits), whatever the door was told
//   about initialising, and every descriptor is made non-blocking. Its
//   settings and flags are put back at 05h and, at the latest, by a restore
//   step at program end.
// - Bytes move through a receive and a transmit buffer. The host wait's line
//   service (and any full buffer) moves them: output goes out in blocks, and
//   nothing is left queued when the door waits, sleeps, or starts to wait
//   for input (a second status in a row with no byte sent between).
// - Carrier: a terminal's DCD where it has modem lines, else "the other side
//   has not closed": EOF, EIO, EPIPE, POLLHUP or SIGHUP drop it for good.
//   Without carrier 03h also reports data ready (a hung-up descriptor is
//   readable): a door that only polls for keys meets its carrier check.
// - With telnet on, the connection speaks telnet (telnet_line.h): IAC is
//   taken out of the input, 0xFF doubled on output; never otherwise.
//
// FOSSIL functions served (AH): 00h line speed (a serial device only), 01h
// send with wait, 02h receive with wait, 03h status, 04h initialise (AX =
// 1954h when the connection is usable), 05h deinitialise, 08h drain (bounded:
// 10 s without progress), 09h purge output, 0Ah purge input.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "host/host.h"

struct Regs {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
    std::uint16_t bp = 0, si = 0, di = 0, ds = 0, es = 0, flags = 0;
};

inline std::uint8_t reg_hi(std::uint16_t r) { return static_cast<std::uint8_t>(r >> 8); }
inline std::uint8_t reg_lo(std::uint16_t r) { return static_cast<std::uint8_t>(r & 0xFF); }
inline std::uint16_t reg_pair(std::uint8_t hi, std::uint8_t lo)
{
    return static_cast<std::uint16_t>(hi << 8 | lo);
}

// Status bits of 03h: AH line status, AL modem status.
constexpr std::uint8_t FOSSIL_DATA_READY = 0x01;   // AH
constexpr std::uint8_t FOSSIL_ROOM = 0x20;         // AH: output buffer has room
constexpr std::uint8_t FOSSIL_OUT_EMPTY = 0x40;    // AH: output buffer empty
constexpr std::uint8_t FOSSIL_TIMEOUT = 0x80;      // AH of 02h: nothing came
constexpr std::uint8_t FOSSIL_ALWAYS = 0x08;       // AL: always set
constexpr std::uint8_t FOSSIL_CARRIER = 0x80;      // AL: carrier detect
constexpr std::uint16_t FOSSIL_SIGNATURE = 0x1954;

constexpr std::int32_t host_quick_no_port = -0x10000;

// What host_int14 answers without its general steps: 03h and 01h on the
// usual connection (usable, alive, no modem lines), looked at inline, since
// a display file asks and sends for every byte. The connection brings it up
// to date at the end of every general step.
struct HostQuickLine {
    // The port answered this way, as DX (an int16) compares with it; none is
    // a value no DX has, since port -1 (COM0: a DOOR32.SYS handle) is real.
    std::int32_t port = host_quick_no_port;
    bool plain = false;           // no telnet: bytes go out as they are
    bool in_waiting = false;      // the receive buffer holds bytes
    std::uint32_t out_queued = 0; // transmit-buffer bytes ahead of `out`
    // 03h answers since the line was last read: this often without a
    // service, a status reads it (a door that neither sends nor waits still
    // sees its input), and counting keeps the clock out of the byte path.
    std::uint32_t looks = 0;
    // The last call was a status (03h) with no byte sent since: a second
    // one while output waits means the door has started to wait for input,
    // and the caller must see everything before that; the general steps
    // hand the output over then.
    bool looked = false;
    std::uint32_t out_len = 0; // bytes queued in `out`
    std::array<char, 512> out {};
};
extern HostQuickLine host_quick_line;
constexpr std::uint32_t host_quick_looks = 4096;
constexpr std::uint32_t host_line_out_capacity = 4096;

[[gnu::always_inline]] inline std::uint16_t host_quick_status()
{
    const HostQuickLine& q = host_quick_line;
    const bool up = !host_hangup_seen();
    const std::uint32_t out = q.out_queued + q.out_len;
    std::uint8_t ah = 0;
    if (q.in_waiting || !up) ah |= FOSSIL_DATA_READY;
    if (out < host_line_out_capacity) ah |= FOSSIL_ROOM;
    if (out == 0) ah |= FOSSIL_OUT_EMPTY;
    return reg_pair(ah, up ? FOSSIL_ALWAYS | FOSSIL_CARRIER : FOSSIL_ALWAYS);
}

// 03h and 01h in a few instructions where the quick line allows (both use
// only AX and DX); false: the general steps must answer.
[[gnu::always_inline]] inline bool host_int14_quick(std::uint16_t& ax, std::uint16_t dx)
{
    HostQuickLine& q = host_quick_line;
    if (q.port != static_cast<std::int16_t>(dx)) return false;
    const std::uint8_t fn = reg_hi(ax);
    if (fn == 0x03 && !(q.looked && q.out_queued + q.out_len > 0) &&
        (q.in_waiting || ++q.looks < host_quick_looks)) {
        q.looked = true;
        ax = host_quick_status();
        return true;
    }
    if (fn == 0x01 && q.plain && q.out_len < q.out.size() &&
        q.out_queued + q.out_len + 1 < host_line_out_capacity) {
        q.looked = false;
        q.out[q.out_len++] = static_cast<char>(reg_lo(ax));
        ax = host_quick_status();
        return true;
    }
    return false;
}

// The looks of a text being sent, one 03h before each of its characters'
// 01h: how many of them on port dx the quick line would answer "no data"
// with nothing changing but its count of looks (a look that follows a send
// never hands output over); host_int14_count_looks takes n of them at once,
// and the sends follow.
inline std::uint32_t host_int14_quiet_looks(std::uint16_t dx)
{
    const HostQuickLine& q = host_quick_line;
    if (q.port != static_cast<std::int16_t>(dx) || q.in_waiting || host_hangup_seen()) return 0;
    return q.looks + 1 < host_quick_looks ? host_quick_looks - 1 - q.looks : 0;
}
inline void host_int14_count_looks(std::uint32_t n) { host_quick_line.looks += n; }

// The general steps: every function, on every connection.
void host_int14_general(Regs& r);

// 01h for each byte, in order, on port dx: what the quick line can take is
// queued there in one copy, the rest goes through the general steps.
void host_int14_send_run(std::uint16_t dx, const std::uint8_t* bytes, std::size_t count);

struct ConnectionOptions {
    std::array<std::string, 4> device; // DEVICE1-4; empty: none
    bool telnet = false;
    int handle = -1; // /H<n>; -1: stdin/stdout
};
void host_connection_configure(const ConnectionOptions& options);

// Checks of the descriptor of /H<n>: whether it is open (asked before the
// console opens descriptors of its own), and whether it is the sysop's own
// terminal (the controlling terminal, or what the console draws on or reads
// from; asked once the console is attached).
bool host_descriptor_open(int fd);
bool host_is_sysop_terminal(int fd);
bool host_descriptor_is_socket(int fd);

inline void host_int14_inline(Regs& r)
{
    if (!host_int14_quick(r.ax, r.dx)) host_int14_general(r);
}
// The driver's entry, for callers that reach it through a pointer.
void host_int14(Regs& regs);
