// Telnet on the caller's connection, as a pure filter over Debian's
// libtelnet: bytes in, data and protocol bytes out, no I/O inside.
//
// - telnet_line_start opens a session and asks for binary transmission both
//   ways, for suppress-go-ahead, and to echo (the door echoes what it wants
//   shown), so CP437 passes unchanged and keys come one by one. libtelnet
//   is loaded then, at the first telnet line, not by every door; where it
//   cannot be loaded no session opens, the trace says why, and the bytes
//   pass as they are.
// - The caller's negotiation is answered: BINARY, SGA and ECHO (ours) are
//   accepted, everything else refused. IAC sequences never reach the data;
//   IAC IAC is one 0xFF. Subnegotiations are dropped unread (the door asks
//   for none), so no option, COMPRESS2 included, changes the data stream.
// - While the caller does not send in binary mode, CR NUL and CR LF are one
//   CR (one Enter), also when the pair is split across reads.
// - On output 0xFF is doubled.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

void telnet_line_start(std::string& to_peer);
void telnet_line_stop();
bool telnet_line_active();
// Bytes from the caller: data for the door is appended to data, answers to
// to_peer.
void telnet_line_receive(const std::uint8_t* bytes, std::size_t count, std::string& data,
                         std::string& to_peer);
// Door output, escaped, appended to to_peer.
void telnet_line_send(const std::uint8_t* bytes, std::size_t count, std::string& to_peer);
// True once the caller agreed to send in binary mode.
bool telnet_line_caller_binary();
