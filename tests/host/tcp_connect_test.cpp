// host_connect_tcp against listeners of this test on the loopback: each
// address form reaches its listener and the bytes pass; a closed port and a
// host that is no address say why, and no socket is left.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/tcp_connect.h"

namespace {

// A listener on the loopback of one family, port of the system's choice;
// port 0 when the family has no loopback here.
struct Listener {
    int fd = -1;
    std::uint16_t port = 0;
    explicit Listener(int family)
    {
        fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage s {};
        socklen_t len = 0;
        if (family == AF_INET) {
            auto* a = reinterpret_cast<sockaddr_in*>(&s);
            a->sin_family = AF_INET;
            a->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            len = sizeof *a;
        } else {
            auto* a = reinterpret_cast<sockaddr_in6*>(&s);
            a->sin6_family = AF_INET6;
            a->sin6_addr = in6addr_loopback;
            len = sizeof *a;
        }
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&s), len) != 0 || listen(fd, 1) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&s), &len) != 0)
            return;
        port = ntohs(family == AF_INET ? reinterpret_cast<sockaddr_in*>(&s)->sin_port
                                       : reinterpret_cast<sockaddr_in6*>(&s)->sin6_port);
    }
    ~Listener()
    {
        if (fd >= 0) close(fd);
    }
};

struct FormCase {
    const char* host;
    int family;
};

TEST(TcpConnect, EachAddressFormReachesItsListener)
{
    const FormCase cases[] = {{"127.0.0.1", AF_INET}, {"::1", AF_INET6}, {"localhost", AF_INET}};
    for (const FormCase& c : cases) {
        SCOPED_TRACE(c.host);
        Listener l(c.family);
        if (l.port == 0) {
            std::printf("[ skipped ] %s: no loopback of that family here\n", c.host);
            continue;
        }
        const HostConnectResult r = host_connect_tcp(c.host, l.port, 2000);
        ASSERT_GE(r.fd, 0) << r.error;
        EXPECT_TRUE(r.error.empty());
        EXPECT_TRUE(fcntl(r.fd, F_GETFD) & FD_CLOEXEC) << "the door's own socket is not handed on";
        const int peer = accept(l.fd, nullptr, nullptr);
        ASSERT_GE(peer, 0);
        ASSERT_EQ(write(r.fd, "hi", 2), 2);
        pollfd p {peer, POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 2000), 1);
        char buf[4] = {};
        EXPECT_EQ(read(peer, buf, sizeof buf), 2);
        EXPECT_STREQ(buf, "hi");
        close(peer);
        close(r.fd);
    }
}

TEST(TcpConnect, ARefusedPortAndAHostThatIsNoAddressSayWhy)
{
    std::uint16_t port = 0;
    {
        Listener free_port(AF_INET); // bound and closed: nobody listens there
        port = free_port.port;
    }
    ASSERT_GT(port, 0);
    HostConnectResult r = host_connect_tcp("127.0.0.1", port, 2000);
    EXPECT_EQ(r.fd, -1);
    EXPECT_EQ(r.error, "Connection refused");

    // Only numeric hosts and localhost: a name is never looked up.
    r = host_connect_tcp("127.0.0.256", port, 2000);
    EXPECT_EQ(r.fd, -1);
    EXPECT_FALSE(r.error.empty());
}

} // namespace
