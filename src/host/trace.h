// The trace: what a sysop sends when a BBS's hand-over of a caller fails
// (TRACE <file> in door.ctl). It records, with times, the start-up's
// decisions, the bytes on the caller's line, telnet's negotiation, the
// modem lines, console clients coming and going, and why the call ended.
//
// Principles of operation
// - Off until host_trace_open succeeds; while off, each place that traces
//   costs one call of host_trace_on, which tests a descriptor: nothing is
//   formatted.
// - The file is appended to, so a failed call is still there after the
//   next one; it is made with mode 0600 (an existing one is set to 0600),
//   and refused when its path is a symbolic link or it is no regular file.
// - Each record is one write() on a descriptor opened O_APPEND: a call that
//   is killed leaves whole lines, and nodes tracing into one file never cut
//   each other's lines.
// - The line's bytes are traced as they cross it (the raw bytes, telnet
//   included), up to host_trace_byte_limit per call; then one note, and
//   the events go on.
// - A write that fails (a full disk) ends the trace quietly: the call goes
//   on as if TRACE were not set.
//
// Format (one line per record):
//   <pid> <ms> <topic> <text>
// ms: milliseconds since the trace's first line (the monotonic clock), so
// the gaps between records are exact; the first line gives the wall time.
// The bytes, 16 to a line: "in" (from the caller) or "out" (to the caller),
// each byte in hex, then the same bytes as text (printable ASCII as it is,
// every other byte as a dot):
//   4711     38 in      1b 5b 44 0d 00                                    |.[D..|
//
// Operations
//   host_trace_open(path)      start tracing into path; empty, or why not
//   host_trace_on()            a trace is being written
//   host_trace(topic, text)    one record
//   host_trace_bytes(dir, ...) bytes that crossed the caller's line
//   host_trace_descriptor(fd)  what a descriptor is, for a record
//   host_trace_close()         tests: stop, and forget the bytes counted
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/uio.h>

bool host_trace_on();

std::string host_trace_open(const std::string& path);
void host_trace_close();

// Records nothing while the trace is off.
void host_trace(std::string_view topic, std::string_view text);

enum class TraceDirection { in, out };
constexpr std::size_t host_trace_byte_limit = 1024 * 1024;
void host_trace_bytes(TraceDirection direction, const std::uint8_t* bytes, std::size_t count);
// The first count bytes of the pieces, as one move of bytes.
void host_trace_pieces(TraceDirection direction, const iovec* pieces, int pieces_count, std::size_t count);

// "a pty, /dev/pts/3 (the controlling terminal)", "a socket (TCP)", "not open".
std::string host_trace_descriptor(int fd);

// The lines of count bytes as the trace writes them, after the pid and the
// time (pure; tests).
std::string host_trace_hex_lines(std::string_view head, const std::uint8_t* bytes, std::size_t count);
