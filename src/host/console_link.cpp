// The gateway's console connections.
#include "host/console_link.h"

#include <cerrno>
#include <sys/socket.h>
#include <unistd.h>

#include "common/console_protocol.h"
#include "host/run_folder.h"

ConsoleOpen host_console_open(const std::string& path, std::uint8_t wants, int& fd, std::string& why)
{
    fd = host_console_connect(path, why);
    if (fd < 0) return why.rfind("refused", 0) == 0 ? ConsoleOpen::refused : ConsoleOpen::failed;
    std::string hello;
    proto_put_client_hello(hello, wants);
    // A fresh socket has room for a hello.
    if (send(fd, hello.data(), hello.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(hello.size())) {
        why = "cannot greet " + path;
        close(fd);
        fd = -1;
        return ConsoleOpen::failed;
    }
    return ConsoleOpen::ok;
}

bool host_console_send_keys(int fd, std::string_view keys)
{
    std::string frames;
    proto_put_keys(frames, keys);
    std::size_t done = 0;
    while (done < frames.size()) {
        const ssize_t n = send(fd, frames.data() + done, frames.size() - done, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n < 0 && errno == EINTR) continue;
        // A door whose socket has no room for a few keys has stalled; its
        // 30 s rule will close it.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

void host_folder_events_drain(int fd)
{
    alignas(8) char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
    }
}
