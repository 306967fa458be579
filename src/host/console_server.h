// The door's console served to attached terminals (corvchat --attach) over
// its console socket.
//
// Principles of operation
// - No thread and no loop of its own: the listening socket and every client
//   are watched by the one host wait (host_wait.cpp asks for their fds and
//   hands back what ppoll reported). With nobody attached that is one more
//   fd in the set, and the console builds no view for anybody.
// - The console's state, never a backlog: a client whose queue is empty is
//   sent one diff to the newest view when the console draws (and when its
//   socket takes the last of a queue). A client whose socket has no room is
//   watched for POLLOUT; one that takes nothing for 30 s while bytes wait
//   for it is dropped (CORVCHAT_CLIENT_STALL_MS shortens that for tests).
//   Its clock starts when bytes begin to wait for a client that had read
//   everything, never at an earlier read: a sysop attached through a long
//   quiet spell is as welcome as one who just came.
// - A client's keys are the sysop's keys: they go into the local keyboard
//   queue, no faster than a keyboard gives them (its socket is read only
//   while the queue holds fewer than 16 bytes, and at most 256 bytes a
//   wait), so a flood neither grows memory nor starves the caller.
// - At most 8 clients; a 9th is told so and closed. A fault, or a message
//   larger than its kind allows, closes that client only. A client that
//   has not said hello 5 s after it was taken in is closed, so that
//   connections that never speak cannot hold the sysop's slots.
// - Every refused connection (its credentials, no room, no hello in time,
//   another version) is told to the door through the refusal note given
//   to host_console_serve, naming the peer's uid; at most one line a second
//   for each cause, so a connect loop cannot flood the call log.
// - At every end (a host restore step) each client is sent the last screen
//   and `ended` as far as its socket takes them, and the socket file goes.
//
// Operations
//   host_console_serve      listen in a prepared run folder; the view source
//   host_console_changed    the console drew: clients get the newest view
//   host_console_bell       a bell or a tone, to every client at once
//   host_console_status     what the door is doing, at once to the clients
//                           that asked for it (a monitor asks for it alone:
//                           it is sent no view, and the console builds none)
//   host_console_end        ended, close, socket removed (also at exit)
//   host_console_watch/host_console_service   the host wait's part
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/console_protocol.h"

struct pollfd;

constexpr int host_console_max_clients = 8;

// Fills the console's view and flags as they are now.
using ConsoleViewSource = void (*)(ConsoleView& view, std::uint8_t& flags);
// One line about a refused connection ("console connection refused: uid
// 1001 (pid 4242): ..."), for the door's records; may be null.
using ConsoleRefusalNote = void (*)(std::string_view line);

// Listens on node<N>.sock (or node<N>-<pid>.sock, with note saying so) in
// dir, which host_run_folder_prepare has accepted. False with why.
bool host_console_serve(const std::string& dir, int node, const std::string& group, ConsoleViewSource source,
                        ConsoleRefusalNote refused, std::string& why, std::string& note);
// The socket's path while serving, else empty.
const std::string& host_console_path();

// Clients are attached that are sent the view (a monitor's is not): the
// console asks before every drawing.
bool host_console_attached();

void host_console_changed();
void host_console_status(const DoorStatus& status);
// hz 0 and ms 0: a plain ring.
void host_console_bell(std::uint16_t hz, std::uint16_t ms);
void host_console_end();

// Adds the server's fds to fds (room entries at most) and returns how many;
// timeout_ms (-1: none) is shortened to the next stall or hello deadline.
int host_console_watch(pollfd* fds, int room, int& timeout_ms);
// What ppoll reported for those n entries.
void host_console_service(const pollfd* fds, int n);
