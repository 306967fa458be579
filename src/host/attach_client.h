// The attach client's side of a door's console socket: the hellos, then
// the door's view on this terminal and this terminal's keys to the door.
//
// Principles of operation
// - One blocking ppoll on the socket and the terminal (its keyboard, and
//   its output while a frame is still going out); nothing else wakes it.
//   SIGINT, SIGTERM and SIGHUP are let through only there, as in the door.
// - The view is drawn by the local console's renderer (host_term_render),
//   keys are read by its keyboard code: extended keys go as 0 + scan code,
//   exactly as the door's own keyboard gives them.
// - A terminal smaller than 80x25 is told so on its top rows and shows the
//   rows around the cursor with the status line (screen_fit); a resize
//   fits the view again.
// - Ctrl-] is the client's own: it detaches and never reaches the door.
//
// - A client trusts the door it reached only when that door runs as the
//   run folder's owner, root or this user (host_console_check_door).
// - The wait for the door's hello is a wait like the rest: a stop signal,
//   or Ctrl-] on a terminal that is open already, gives it up at once.
//
// Operations
//   host_attach_open   connect, say hello, wait for the door's hello
//   host_attach_run    draw and type until the door ends or the user leaves
//   host_attach_close  detach and close
//   host_attach_ask    one line from stdin (the node to attach to)
#pragma once

#include <string>
#include <string_view>

#include "common/console_protocol.h"
#include "common/control_bytes.h"

constexpr std::uint8_t attach_detach_key = ctrl_right_bracket;

struct AttachLink {
    int fd = -1;
    DoorReader reader;
    DoorInput first; // what came with the door's hello (its screen, bells)
    bool gave_up = false; // the open was given up: a stop signal, Ctrl-] or Ctrl-C
    bool stopped = false; // and that by a stop signal (SIGINT, SIGTERM, SIGHUP)
};

// False with why: cannot connect (no such node, permission denied,
// refused), the door is not to be trusted, the door refused this user or
// this version, said nothing, or the user gave up waiting (gave_up).
bool host_attach_open(const std::string& path, AttachLink& link, std::string& why);

enum class AttachEnd {
    ended,     // the door ended (its ended message, or the socket closed)
    detached,  // Ctrl-]
    stopped,   // a stop signal (SIGINT, SIGTERM, SIGHUP)
    lost,      // the socket failed, or the door sent what this client cannot read
    no_terminal,
};

// Opens the terminal (host_term_open) and runs until the end; why for lost.
AttachEnd host_attach_run(AttachLink& link, std::string& why);
// Says detach (as far as the socket takes it) and closes.
void host_attach_close(AttachLink& link);

// Writes prompt to stdout and reads one line from stdin, newline removed.
bool host_attach_ask(std::string_view prompt, std::string& answer);
