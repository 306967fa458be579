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
//   nothing is left queued when the door waits or sleeps.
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

struct ConnectionOptions {
    std::array<std::string, 4> device; // DEVICE1-4; empty: none
    bool telnet = false;
    int handle = -1; // /H<n>; -1: stdin/stdout
};
void host_connection_configure(const ConnectionOptions& options);

void host_int14(Regs& regs);
