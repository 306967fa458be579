// A console client's reads through its decoder and its goodbye (see
// client_reads.h).
#include "host/client_reads.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

// Passes a client's socket bytes to its decoder in bounded steps, and at the end sends a goodbye
// and closes the socket.
ConsoleRead host_console_receive(int fd, DoorReader& reader, DoorInput& in, int rounds)
{
    std::uint8_t buf[16384];
    while (rounds-- > 0) {
        const ssize_t n = recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            if (proto_read_door(reader, buf, static_cast<std::size_t>(n), in) != DoorFault::none)
                return ConsoleRead::failed;
            if (reader.ended) return ConsoleRead::eof;
            continue;
        }
        if (n == 0) return ConsoleRead::eof;
        // An interrupted read still uses up one of the rounds.
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) return ConsoleRead::more;
        return ConsoleRead::failed;
    }
    return ConsoleRead::more;
}

void host_console_hangup(int& fd)
{
    // A repeated call finds -1 here and does nothing.
    if (fd < 0) return;
    std::string bye;
    proto_put_detach(bye);
    ssize_t n;
    // MSG_NOSIGNAL makes a vanished peer an EPIPE error instead of a SIGPIPE, and MSG_DONTWAIT
    // keeps a full socket from delaying the close.
    do n = send(fd, bye.data(), bye.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    close(fd);
    fd = -1;
}
