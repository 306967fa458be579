// The caller's line at the level of file descriptors: serial devices, what
// a descriptor is, its modem lines, and the wait on the line alone (the
// byte moves are the line's own: host/caller_line.h).
//
// Principles of operation
// - The line's moves never block, without making an open file the door
//   shares with its BBS non-blocking: a socket moves with MSG_DONTWAIT, a
//   terminal or a pipe through a file of the door's own (host_line_reopen).
// - A serial device is opened O_RDWR | O_NOCTTY | O_NONBLOCK, raw 8N1 with
//   the receiver on and modem control ignored by the kernel (CLOCAL), HUPCL
//   cleared, DTR and RTS raised. Closing restores the settings found at open
//   except HUPCL, which stays cleared: the caller is never hung up by us.
//   A restore step puts back any device still open when the program ends.
// - Modem lines: TIOCMGET. A pty, pipe or socket has none; there the
//   carrier is "the other side is still open" and CTS is always clear.
//
// Operations
//   host_serial_open(path)          open and prepare a device; -1 on failure
//   host_serial_close(fd)           drain bound, restore, close
//   host_serial_set_speed(fd, bps)  bps itself where the device takes it,
//                                   else the standard speed nearest to it
//   host_serial_nearest_speed(bps)  that standard speed, as a number
//   host_serial_set_frame(fd, lcr)  data bits, parity, stop bits
//   host_serial_out_queue(fd)       bytes the kernel still has to send
//   host_line_reopen(fd)            a non-blocking open file of the door's own
//   host_modem_lines(fd)            DCD and CTS, or "no modem lines"
//   host_wait_line(ms)              block until the line (or keyboard) stirs
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

int host_serial_open(const std::string& path);
// The errno of the last host_serial_open that failed (0: none failed).
int host_serial_open_error();
void host_serial_close(int fd);
// Returns the speed the device was set to (0: it is no terminal). A rate
// without a standard speed constant (14400, 28800) is set as a number;
// only a driver that refuses it, or sets a rate more than 2% off, gets the
// nearest standard speed instead.
long host_serial_set_speed(int fd, long bps);
long host_serial_nearest_speed(long bps);
// The rate as a number (termios2, BOTHER); the rate the driver then
// reports, or 0 when it refused the call.
long host_serial_set_other_speed(int fd, long bps);
// The frame from a PC line-control value: data bits 5-8 (bits 0-1), two
// stop bits (04h), parity on (08h), even (10h), stick (20h).
void host_serial_set_frame(int fd, std::uint8_t line_control);
// -1 when the device cannot tell (not a tty).
int host_serial_out_queue(int fd);

// The file behind fd (a terminal or a pipe) opened again through
// /proc/self/fd, non-blocking, with fd's access mode: an open file of the
// door's own, so that the BBS's keeps its flags even when the door is
// killed. -1 when it cannot be opened.
int host_line_reopen(int fd);

struct ModemLines {
    bool present = false; // false: pty, pipe, socket or a device without them
    bool dcd = false;
    bool cts = false;
};
ModemLines host_modem_lines(int fd);
// Test seam: when set, the modem lines are read from it instead (a test
// gives a socket or a pty a serial port's DCD). Also called on the carrier
// watch's thread.
extern ModemLines (*host_modem_lines_seam)(int fd);

// True when fd is a terminal (tty or pty side).
bool host_line_is_tty(int fd);
bool host_line_is_socket(int fd);
bool host_line_is_pipe(int fd); // a pipe or a named pipe

// One round of the host wait that returns for the caller's line (input, room
// for output, hang-up), a local key, a signal, or after ms. The line's
// service runs inside it as in host_wait.
void host_wait_line(int ms);
// True once SIGINT, SIGTERM or SIGHUP cut a wait short: the console ends the
// program at its next step, so the line's waits for room stop waiting.
bool host_stop_signal_seen();
