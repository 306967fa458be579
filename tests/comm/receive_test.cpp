// comm_receive, the key path's one call for the caller's bytes, on both real
// back ends (FOSSIL over a socketpair, the built-in driver over a pty): the
// bytes that wait in order and whole, nothing on a quiet line, and the NUL a
// line that is gone reads as, where comm_char_ready and comm_receive_char
// give the same answers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>

#include "comm/comm.h"
#include "comm/uart.h"
#include "host/connection.h"
#include "host/host.h"

namespace {

enum class BackEnd { fossil_socket, built_in_pty };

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
            comm_use_internal();
            comm_set_line_options({}, false, -1);
            uart_ports()[0].device = name;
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

INSTANTIATE_TEST_SUITE_P(BothBackEnds, Receive, ::testing::Values(BackEnd::fossil_socket, BackEnd::built_in_pty),
                         [](const auto& info) {
                             return std::string(info.param == BackEnd::fossil_socket ? "FossilSocket" : "BuiltInPty");
                         });

} // namespace
