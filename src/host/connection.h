// The connection the BBS handed over, served the way a FOSSIL driver serves
// its port: host_int14 takes a FOSSIL register set and answers it.
//
// Principles of operation
// - Which connection: for port DX (0 = COM1) the device DEVICEn when one is
//   set, else descriptor n of /H<n>, else stdin (input) and stdout (output).
//   It is taken at the first call for the port: a terminal is made raw (no
//   echo, no line editing, no signals, 8 bits), whatever the door was told
//   about initialising. Bytes move without blocking while the open files the
//   BBS handed over keep their flags: a socket moves with MSG_DONTWAIT, a
//   terminal or a pipe through an open file of the door's own (only where
//   that cannot be opened is the BBS's made non-blocking). Its settings and
//   flags are put back at 05h and, at the latest, by a restore step at
//   program end; a door that is killed leaves a terminal raw.
// - Bytes move through a receive and a transmit buffer. The host wait's line
//   service (and any full buffer) moves them: input is read straight into
//   the receive buffer, as much as it has room for (the rest stays in the
//   kernel, which holds the caller back); output goes out in blocks, and
//   all of it is handed to the line when the door says it now waits for
//   input (host_connection_hand_over), or at the latest when it waits or sleeps.
// - Carrier: a terminal's DCD where it has modem lines, else "the other side
//   has not closed": EOF, EIO, EPIPE, POLLHUP or SIGHUP drop it for good.
//   Without carrier 03h also reports data ready (a hung-up descriptor is
//   readable): a door that only polls for keys meets its carrier check.
// - With telnet on, the connection speaks telnet (telnet_line.h): IAC is
//   taken out of the input, 0xFF doubled on output; never otherwise.
//
// FOSSIL functions served (AH): 00h line speed (a DEVICEn, or a serial port
// handed over), 01h send with wait, 02h receive with wait, 03h status, 04h
// initialise (AX = 1954h when the connection is usable), 05h deinitialise,
// 08h drain (bounded: 10 s without progress), 09h purge output, 0Ah purge
// input.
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

// FOSSIL function codes (AH).
enum FossilFunction : std::uint8_t {
    FOSSIL_SET_SPEED = 0x00,
    FOSSIL_SEND = 0x01,
    FOSSIL_RECEIVE = 0x02,
    FOSSIL_STATUS = 0x03,
    FOSSIL_INIT = 0x04,
    FOSSIL_DEINIT = 0x05,
    FOSSIL_DRAIN = 0x08,
    FOSSIL_PURGE_OUTPUT = 0x09,
    FOSSIL_PURGE_INPUT = 0x0A,
};

// Status bits of 03h: AH line status, AL modem status.
constexpr std::uint8_t FOSSIL_DATA_READY = 0x01;   // AH
constexpr std::uint8_t FOSSIL_ROOM = 0x20;         // AH: output buffer has room
constexpr std::uint8_t FOSSIL_OUT_EMPTY = 0x40;    // AH: output buffer empty
constexpr std::uint8_t FOSSIL_TIMEOUT = 0x80;      // AH of 02h: nothing came
constexpr std::uint8_t FOSSIL_ALWAYS = 0x08;       // AL: always set
constexpr std::uint8_t FOSSIL_CARRIER = 0x80;      // AL: carrier detect
constexpr std::uint16_t FOSSIL_SIGNATURE = 0x1954;

// The output buffer on a terminal line (a pty or a tty): a caller's Ctrl-K
// or Ctrl-S is read at the latest when it fills.
constexpr std::uint32_t host_line_out_capacity = 4096;
// On a socket or a pipe, which take big writes as cheaply as small ones and
// hold far more in the kernel anyway: the output goes out in pieces of up
// to this much.
constexpr std::uint32_t host_stream_out_capacity = 65536;

// The driver's entry: every function, on every connection.
void host_int14(Regs& regs);

// The line's operations, one function each on port dx: the register
// interface above is a thin caller of them (01h the run of one byte, 02h the
// receive, 03h the status), so a door that calls them directly gets the same
// code as one that raises the interrupt.
//
// 03h's AX: line status in AH, modem status in AL.
std::uint16_t host_connection_status(std::uint16_t dx);
// 01h for each byte, in order, in one copy where the buffer has room.
void host_connection_send_run(std::uint16_t dx, const std::uint8_t* bytes, std::size_t count);
// 02h: waits for a byte; false when none can come (no carrier, a stop
// signal), c then untouched.
bool host_connection_receive_char(std::uint16_t dx, std::uint8_t& c);
// The received bytes that wait, up to size, without waiting (03h then 02h
// for each, in one call); none: 0, or one NUL when the line is gone, as 03h
// then reports data ready and 02h gives nothing.
std::size_t host_connection_receive(std::uint16_t dx, std::uint8_t* bytes, std::size_t size);
// Bytes 01h would queue now on port dx without the buffer filling (0xFF
// counted twice where telnet doubles it); 0 when a service is due first.
std::size_t host_connection_room(std::uint16_t dx);
// The service a full buffer calls for: input in, output out, and a wait
// for room while the line takes nothing (bounded; never on a dead line).
void host_connection_make_room(std::uint16_t dx);
// The door now waits for input: everything queued goes to the line, as far
// as it takes it without blocking (the rest goes at the wait).
void host_connection_hand_over(std::uint16_t dx);
// The rate the door asks for with the next 00h. Its eight codes cannot tell
// 57600, 76800 and 115200 from 300, 600 and 1200; a device set to 300 bps
// for a 57600 caller would garble the call, so 00h takes the higher rate of
// a shared code when this says it was meant. Used once, by the next 00h.
void host_int14_rate_meant(long rate);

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
