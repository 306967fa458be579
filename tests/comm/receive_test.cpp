// comm_receive, the key path's one call for the caller's bytes, on both real
// back ends (FOSSIL over a socketpair and over a pty, the built-in driver
// over a pty): the bytes that wait in order and whole, nothing on a quiet
// line, and the NUL a line that is gone reads as, where comm_char_ready and
// comm_receive_char give the same answers. How the line is read: more than
// the connection's buffer holds waits in the kernel, none of it lost, and a
// service that no poll report called for reads nothing from a quiet line.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "comm/comm.h"
#include "comm/uart.h"
#include "host/connection.h"
#include "host/host.h"

namespace {

enum class BackEnd { fossil_socket, fossil_pty, built_in_pty };

class Receive : public ::testing::TestWithParam<BackEnd> {
protected:
    int caller = -1;
    int door_end = -1;

    void SetUp() override
    {
        comm_init();
        uart_driver_init();
        for (UartPort& p : uart_ports()) p.device.clear();
        if (GetParam() == BackEnd::fossil_socket) {
            int sv[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
            caller = sv[0];
            door_end = sv[1];
            comm_use_fossil();
            comm_layer().fossil_no_init = false;
            comm_set_line_options({}, false, door_end);
        } else {
            char name[128] = {};
            if (openpty(&caller, &door_end, name, nullptr, nullptr) != 0) GTEST_SKIP() << "no pty here";
            if (GetParam() == BackEnd::fossil_pty) {
                // As a BBS hands a caller's pty over by its descriptor.
                comm_use_fossil();
                comm_layer().fossil_no_init = false;
                comm_set_line_options({}, false, door_end);
            } else {
                comm_use_internal();
                comm_set_line_options({}, false, -1);
                uart_ports()[0].device = name;
            }
        }
        comm_open(1);
        ASSERT_TRUE(comm_layer().comm_open_ok);
    }
    void TearDown() override
    {
        comm_close(1);
        comm_set_line_options({}, false, -1);
        host_connection_configure({});
        comm_init();
        if (caller >= 0) close(caller);
        if (door_end >= 0) close(door_end);
    }

    // What comm_receive gives within a deadline, taking up to `size` a call.
    std::string received(std::size_t want, std::size_t size)
    {
        std::string got;
        const std::int64_t give_up = host_now_ms() + 5000;
        while (got.size() < want && host_now_ms() < give_up) {
            std::uint8_t buf[64];
            const std::size_t n = comm_receive(buf, std::min(size, sizeof buf));
            got.append(reinterpret_cast<const char*>(buf), n);
            if (n == 0) host_wait_line(50);
        }
        return got;
    }
};

TEST_P(Receive, WaitingBytesComeInOrderAndWholeThenNothing)
{
    const std::string typed = "ab\x1b[A\xff\r";
    ASSERT_EQ(write(caller, typed.data(), typed.size()), static_cast<ssize_t>(typed.size()));
    // A byte a call, as the key reader asks, and many at once.
    EXPECT_EQ(received(3, 1), typed.substr(0, 3));
    EXPECT_EQ(received(typed.size() - 3, 64), typed.substr(3));
    std::uint8_t b = 'x';
    EXPECT_EQ(comm_receive(&b, 1), 0u) << "a quiet line gives nothing";
    EXPECT_FALSE(comm_char_ready());
}

TEST_P(Receive, LineThatIsGoneGivesOneNulEachCallAsReadyAndReceiveCharDo)
{
    close(caller);
    caller = -1;
    const std::int64_t give_up = host_now_ms() + 5000;
    while (comm_carrier() && host_now_ms() < give_up) host_wait_line(50);
    ASSERT_FALSE(comm_carrier());
    for (int i = 0; i < 2; ++i) {
        std::uint8_t b = 'x';
        EXPECT_EQ(comm_receive(&b, 8), 1u);
        EXPECT_EQ(b, 0);
    }
    EXPECT_TRUE(comm_char_ready());
    std::uint8_t c = 'x';
    comm_receive_char(c);
    EXPECT_EQ(c, 0);
}

// More than the connection's buffer holds, typed at once: what does not fit
// stays in the kernel until the door takes what it holds, whichever service
// comes (one after a poll report, one a full buffer or a look calls for),
// and every byte reaches the door in order. (The built-in driver drops what
// finds its ring full, as a UART does: uart_test.)
using ReceiveKept = Receive;

TEST_P(ReceiveKept, BytesBeyondTheBufferWaitInTheKernelAndNoneIsLost)
{
    std::string sent;
    for (int i = 0; i < 3 * 4096 + 100; ++i) sent.push_back(static_cast<char>('a' + i % 23));
    fcntl(caller, F_SETFL, fcntl(caller, F_GETFL) | O_NONBLOCK);
    std::string got;
    std::size_t written = 0;
    const std::int64_t give_up = host_now_ms() + 10000;
    for (int round = 0; got.size() < sent.size() && host_now_ms() < give_up; ++round) {
        if (written < sent.size()) {
            const ssize_t n = write(caller, sent.data() + written, sent.size() - written);
            if (n > 0) written += static_cast<std::size_t>(n);
        }
        host_wait_line(10);
        comm_make_room();
        // A whole buffer's worth, then a few bytes, in turns: the buffer is
        // full, or has room for a few, when the next services come.
        std::uint8_t buf[4096];
        const std::size_t n = comm_receive(buf, round % 2 == 0 ? sizeof buf : 7);
        got.append(reinterpret_cast<const char*>(buf), n);
    }
    ASSERT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "the bytes came in order, none lost";
}

// Read syscalls of this process so far (task I/O accounting); -1 without it.
long read_calls()
{
    const int fd = open("/proc/self/io", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    char text[512] = {};
    const ssize_t n = read(fd, text, sizeof text - 1);
    close(fd);
    const char* at = n > 0 ? std::strstr(text, "syscr: ") : nullptr;
    return at ? std::atol(at + 7) : -1;
}

// The services no poll report called for: a full buffer's (the room's
// service), the looks of a door that only asks for keys, and the flush
// before a wait with output queued. On a quiet line they read nothing at
// all: a read that met EAGAIN would be counted. (On a pty, whose reads
// are counted; a socket's recvmsg is not, and takes the same steps.)
using QuietReads = Receive;

TEST_P(QuietReads, ServicesWithoutAPollReportMakeNoReadOnAQuietLine)
{
    const long first = read_calls();
    if (first < 0) GTEST_SKIP() << "no syscr in /proc/self/io (no task I/O accounting) to count reads by";
    const long own = read_calls() - first; // the look at /proc itself
    const long before = read_calls();
    for (int i = 0; i < 20; ++i) {
        comm_make_room();
        comm_send_char('x');
        host_flush_line();
        for (int look = 0; look < 5000; ++look) comm_char_ready();
    }
    EXPECT_EQ(read_calls() - before - own, 0) << "reads of a quiet line";

    // A key that comes is read by the next of them.
    ASSERT_EQ(write(caller, "k", 1), 1);
    const std::int64_t give_up = host_now_ms() + 5000;
    while (!comm_char_ready() && host_now_ms() < give_up) {
        pollfd p {door_end, POLLIN, 0};
        poll(&p, 1, 10);
        comm_make_room();
    }
    std::uint8_t b = 0;
    EXPECT_EQ(comm_receive(&b, 1), 1u);
    EXPECT_EQ(b, 'k');
}

std::string back_end_name(const ::testing::TestParamInfo<BackEnd>& info)
{
    switch (info.param) {
    case BackEnd::fossil_socket: return "FossilSocket";
    case BackEnd::fossil_pty: return "FossilPty";
    default: return "BuiltInPty";
    }
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, Receive,
                         ::testing::Values(BackEnd::fossil_socket, BackEnd::fossil_pty, BackEnd::built_in_pty),
                         back_end_name);
INSTANTIATE_TEST_SUITE_P(FossilLines, ReceiveKept, ::testing::Values(BackEnd::fossil_socket, BackEnd::fossil_pty),
                         back_end_name);
INSTANTIATE_TEST_SUITE_P(PtyLines, QuietReads, ::testing::Values(BackEnd::fossil_pty, BackEnd::built_in_pty),
                         back_end_name);

} // namespace
