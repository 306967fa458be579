// host_connect_tcp: getaddrinfo, then a non-blocking connect per address.
#include "host/tcp_connect.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/files.h"
#include "host/host.h"

namespace {

// 0 when connected, else the errno of why not.
int connect_one(const addrinfo& a, std::int64_t deadline, int& fd)
{
    fd = socket(a.ai_family, a.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, a.ai_protocol);
    if (fd < 0) return errno;
    int rc = connect(fd, a.ai_addr, a.ai_addrlen);
    int err = rc == 0 ? 0 : errno;
    // An interrupted connect goes on in the background, so EINTR is waited out like EINPROGRESS.
    if (err == EINPROGRESS || err == EINTR) {
        const sigset_t mask = host_wait_signal_mask();
        // Stands as the answer if the deadline passes before the socket is ready.
        err = ETIMEDOUT;
        for (;;) {
            const std::int64_t left = deadline - host_now_ms();
            if (left <= 0) break;
            // 2500 ms left becomes 2 s and 500000000 ns.
            timespec ts {static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
            pollfd p {fd, POLLOUT, 0};
            // The mask holds only during the wait and is swapped in atomically, so no signal slips
            // in between unblocking and sleeping.
            rc = ppoll(&p, 1, &ts, &mask);
            if (rc < 0 && errno == EINTR) {
                if (host_signal_pending()) {
                    err = EINTR;
                    break;
                }
                continue;
            }
            if (rc < 0) {
                err = errno;
                break;
            }
            if (rc == 0) continue;
            socklen_t len = sizeof err;
            // POLLOUT only says the attempt has ended; SO_ERROR says how, and its 0 on success
            // replaces ETIMEDOUT.
            if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len) != 0) err = errno;
            break;
        }
    }
    if (err != 0) {
        close(fd);
        // The caller tells success by fd, so a closed number must not stay there.
        fd = -1;
        return err;
    }
    const int on = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    return 0;
}

} // namespace

HostConnectResult host_connect_tcp(const std::string& host, std::uint16_t port, int timeout_ms)
{
    HostConnectResult result;
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV | (host == "localhost" ? 0 : AI_NUMERICHOST);
    addrinfo* list = nullptr;
    const int gai = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
    if (gai != 0) {
        result.error = gai == EAI_SYSTEM ? host_error_text(errno) : gai_strerror(gai);
        return result;
    }
    // One deadline for all addresses: of 5000 ms, a first address that takes 3000 leaves 2000 for
    // the next.
    const std::int64_t deadline = host_now_ms() + timeout_ms;
    int err = ECONNREFUSED;
    for (const addrinfo* a = list; a; a = a->ai_next) {
        err = connect_one(*a, deadline, result.fd);
        // A stop signal ends the whole search; after other errors the next address is tried, and
        // the last one's error is reported.
        if (err == 0 || err == EINTR) break;
    }
    freeaddrinfo(list);
    if (result.fd < 0) result.error = host_error_text(err);
    return result;
}
