// Connecting out: the door dials a TCP port itself (/H<host>:<port>) instead
// of being handed a connection.
//
// Principles of operation
// - The host is a numeric address or localhost (no name server is asked);
//   the port is numeric (AI_NUMERICSERV). Each address getaddrinfo gives is
//   tried in turn with a non-blocking connect and a bounded wait.
// - The wait lets the door's stop signals through (as the host wait does):
//   SIGINT, SIGTERM or SIGHUP ends it at once, and the start goes on to its
//   error, where the console acts on the signal.
// - The socket is the door's own: close-on-exec, non-blocking, TCP_NODELAY
//   (a key's echo goes out at once). It is closed when the program ends.
#pragma once

#include <cstdint>
#include <string>

struct HostConnectResult {
    int fd = -1;       // the connected socket; -1: none
    std::string error; // why not, in the system's words
};

HostConnectResult host_connect_tcp(const std::string& host, std::uint16_t port, int timeout_ms);
