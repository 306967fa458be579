// The gateway itself: one Asio loop that serves the page over HTTP, the
// browsers' WebSockets, and a console connection per browser and door.
//
// Principles of operation
// - One thread, one io_context: the listening socket, every browser, every
//   console connection, the run folder's inotify descriptor and the stop
//   signals all wait there; nothing polls.
// - A browser's upgrade request is read by our HTTP code and checked before
//   the WebSocket is accepted: the path /ws, and an Origin equal to the
//   public origin (a missing one is refused). No compression is offered.
// - The first message must log in (a device token or a pairing secret)
//   within 5 s; nothing else is read before. Not logged in yet: at most 16
//   such sockets. Failed logins are limited per address (web_limits.h).
// - A logged-in browser gets a status-only connection to every door in
//   the run folder (the board); attaching to a node replaces that node's
//   by a full one (view, bells, status). While a message to the browser
//   waits for room in its socket (kept to 64 KiB), its console connections
//   are not read: the door keeps the newest view and sends one diff when
//   read again, or drops a connection not read for 30 s.
// - With --cert and --key every connection is TLS (1.2 or later) before
//   its first request; SIGHUP reads the files again for the connections
//   that follow, and files that fail keep the context in use. Without TLS
//   SIGHUP changes nothing (what a reload would read is read at each use),
//   and never ends the gateway. HSTS goes with every response over TLS,
//   its own or a proxy's (an https URL).
// - Every login, refusal, attach and detach goes to the gateway's log (its
//   stderr, and web.log beside the devices file) with the device's name
//   and the address; a secret only as a hash prefix.
#pragma once

#include <string>

#include "web/web_options.h"

// Runs until SIGINT or SIGTERM (0), or fails to start (1, why). SIGHUP
// reloads (the certificate files with TLS).
int web_serve(const WebOptions& options, std::string& why);
