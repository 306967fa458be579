// A console client's side of a connected door socket, attach and monitor
// alike: what the door sent, through the client's decoder, and the goodbye.
//
// Operations
//   host_console_receive   the socket's bytes through the decoder, bounded
//   host_console_hangup    detach said, the socket closed
#pragma once

#include "common/console_protocol.h"

enum class ConsoleRead { more, eof, failed };
// What the socket has now, through the decoder, in at most rounds reads, so
// that a door that never stops talking cannot keep a client's keys waiting
// (its wait comes back at once for the rest). eof once the door
// ended (its ended or refused message, or the socket closed); failed when
// the socket failed or the door sent what cannot be read.
ConsoleRead host_console_receive(int fd, DoorReader& reader, DoorInput& in, int rounds);
// Says detach (as far as the socket takes it now), closes, and sets fd -1.
void host_console_hangup(int& fd);
