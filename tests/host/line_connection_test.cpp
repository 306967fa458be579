// host_int14 over connections a BBS hands over: a socket by its number, a
// pty handed over cooked with echo on, telnet on a socket, and one that is
// not there. The test holds the caller's side.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include "host/connection.h"
#include "host/host.h"

using namespace std::string_literals;

namespace {

// The port of every call: 0 (COM1), or 0xFFFF (COM0, the port of a
// DOOR32.SYS handle).
std::uint16_t port_dx = 0;

std::uint16_t call(std::uint8_t ah, std::uint8_t al = 0)
{
    Regs r;
    r.ax = reg_pair(ah, al);
    r.dx = port_dx;
    host_int14(r);
    return r.ax;
}

bool carrier() { return (reg_lo(call(0x03)) & FOSSIL_CARRIER) != 0; }
bool data_ready() { return (reg_hi(call(0x03)) & FOSSIL_DATA_READY) != 0; }
void send(const std::string& bytes)
{
    for (char c : bytes) call(0x01, static_cast<std::uint8_t>(c));
}

// Waits (host wait, with a deadline) until the door side has n bytes.
std::string receive(std::size_t n)
{
    std::string got;
    std::int64_t deadline = host_now_ms() + 5000;
    while (got.size() < n && host_now_ms() < deadline) {
        if (!data_ready()) {
            host_wait(100);
            continue;
        }
        got.push_back(static_cast<char>(reg_lo(call(0x02))));
    }
    return got;
}

// Reads what the caller's side has, waiting for n bytes with a deadline;
// every read() is kept apart, so a packet socket shows the door's writes.
std::vector<std::string> caller_reads(int fd, std::size_t n)
{
    std::vector<std::string> reads;
    std::size_t total = 0;
    std::int64_t deadline = host_now_ms() + 5000;
    while (total < n && host_now_ms() < deadline) {
        host_wait(0); // the door's side moves its output at its waits
        pollfd p {fd, POLLIN, 0};
        if (poll(&p, 1, 20) <= 0) continue;
        static char buf[1 << 16]; // larger than any write: a packet is never cut
        ssize_t k = read(fd, buf, sizeof buf);
        if (k <= 0) break;
        reads.emplace_back(buf, static_cast<std::size_t>(k));
        total += static_cast<std::size_t>(k);
    }
    return reads;
}

std::string joined(const std::vector<std::string>& reads)
{
    std::string all;
    for (const std::string& r : reads) all += r;
    return all;
}

class Connection : public ::testing::Test {
protected:
    int caller = -1; // the caller's side
    int door_fd = -1;

    void use(int fd, bool telnet = false)
    {
        ConnectionOptions o;
        o.handle = fd;
        o.telnet = telnet;
        host_connection_configure(o);
    }
    void socket_pair(int type = SOCK_STREAM)
    {
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, type, 0, sv), 0);
        caller = sv[0];
        door_fd = sv[1];
    }
    void TearDown() override
    {
        host_connection_configure({});
        if (caller >= 0) close(caller);
        if (door_fd >= 0) close(door_fd);
    }
};

TEST_F(Connection, SocketByNumberCarriesBothWaysUnchangedAndOutputInBlocks)
{
    socket_pair(SOCK_SEQPACKET); // one read per write of the door
    use(door_fd);
    EXPECT_EQ(call(0x04), FOSSIL_SIGNATURE);
    EXPECT_TRUE(carrier());

    const std::string hello = "Hello, \xFF\xC4 caller";
    send(hello);
    auto reads = caller_reads(caller, hello.size());
    EXPECT_EQ(joined(reads), hello) << "0xFF is never doubled without telnet";
    EXPECT_EQ(reads.size(), 1u) << "queued bytes leave in one write at the wait";

    std::string big(10000, 'b');
    send(big);
    call(0x08);
    reads = caller_reads(caller, big.size());
    EXPECT_EQ(joined(reads), big);
    EXPECT_LE(reads.size(), 3u) << "in blocks, not byte by byte";

    ASSERT_EQ(write(caller, "key", 3), 3);
    EXPECT_EQ(receive(3), "key");
    EXPECT_FALSE(data_ready());
}

TEST_F(Connection, OutputGoesOutWhenTheDoorStartsToWaitForInput)
{
    socket_pair();
    use(door_fd);
    ASSERT_EQ(call(0x04), FOSSIL_SIGNATURE);
    char buf[64];
    // A text with a status look before each character, as a display file
    // sends: nothing is handed over byte by byte.
    for (char c : std::string("text")) {
        call(0x03);
        call(0x01, static_cast<std::uint8_t>(c));
    }
    EXPECT_LT(recv(caller, buf, sizeof buf, MSG_DONTWAIT), 0) << "a look between sends hands nothing over";
    call(0x03);
    call(0x03);
    EXPECT_LT(recv(caller, buf, sizeof buf, MSG_DONTWAIT), 0) << "no order of looks hands anything over";
    host_connection_hand_over(port_dx); // the door says it now waits for a key
    EXPECT_EQ(recv(caller, buf, sizeof buf, MSG_DONTWAIT), 4);
}

TEST_F(Connection, HangUpDropsCarrierForGoodAndNothingWaits)
{
    for (const std::uint16_t dx : {0x0000, 0xFFFF}) {
        SCOPED_TRACE(dx);
        port_dx = dx;
        socket_pair();
        use(door_fd);
        ASSERT_EQ(call(0x04), FOSSIL_SIGNATURE);
        EXPECT_TRUE(carrier());
        close(caller);
        caller = -1;
        host_wait(1000);
        EXPECT_FALSE(carrier());
        send(std::string(20000, 'x')); // nobody takes it; never blocks
        call(0x08);
        EXPECT_EQ(reg_hi(call(0x02)), FOSSIL_TIMEOUT);
        EXPECT_FALSE(carrier());
        host_connection_configure({});
        close(door_fd);
        door_fd = -1;
    }
    port_dx = 0;
}

TEST_F(Connection, CookedPtyWithEchoIsRawWhileHeldAndRestoredAfter)
{
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    caller = master;
    door_fd = slave;
    termios cooked {};
    tcgetattr(slave, &cooked);
    cooked.c_lflag |= ICANON | ECHO | ISIG;
    cooked.c_iflag |= ICRNL;
    cooked.c_oflag |= OPOST | ONLCR;
    tcsetattr(slave, TCSANOW, &cooked);
    int flags = fcntl(slave, F_GETFL);

    use(slave);
    ASSERT_EQ(call(0x04), FOSSIL_SIGNATURE);
    EXPECT_TRUE(carrier()) << "a pty has no DCD: carrier is the other side being open";
    ASSERT_EQ(write(master, "a\r\x03", 3), 3);
    EXPECT_EQ(receive(3), "a\r\x03") << "no line editing, no CR mapping, no signal";
    send("x\r\n");
    EXPECT_EQ(joined(caller_reads(master, 3)), "x\r\n") << "no echo of the keys, no output mapping";

    call(0x05);
    termios after {};
    tcgetattr(slave, &after);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ISIG), cooked.c_lflag & (ICANON | ECHO | ISIG));
    EXPECT_EQ(after.c_oflag & ONLCR, cooked.c_oflag & ONLCR);
    EXPECT_EQ(fcntl(slave, F_GETFL), flags);
    EXPECT_FALSE(carrier()) << "after 05h the connection is released";
}

TEST_F(Connection, TelnetSocketNegotiatesAndEscapes)
{
    socket_pair();
    use(door_fd, true);
    ASSERT_EQ(call(0x04), FOSSIL_SIGNATURE);
    send("\xFF");
    std::string got = joined(caller_reads(caller, 15 + 2));
    EXPECT_EQ(got.substr(0, 3), "\xFF\xFB\x00"s) << "asks to send binary first";
    EXPECT_EQ(got.substr(got.size() - 2), "\xFF\xFF") << "0xFF doubled";

    const std::string keys = "\xFF\xFD\x18" "a\xFF\xFF" "\r\n" "b";
    ASSERT_EQ(write(caller, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    EXPECT_EQ(receive(4), "a\xFF\rb");
    EXPECT_EQ(joined(caller_reads(caller, 3)), "\xFF\xFC\x18") << "DO TTYPE refused";
}

TEST_F(Connection, PurgesDiscardEachSide)
{
    socket_pair(SOCK_SEQPACKET);
    use(door_fd);
    ASSERT_EQ(call(0x04), FOSSIL_SIGNATURE);
    ASSERT_EQ(write(caller, "old", 3), 3);
    EXPECT_EQ(receive(1), "o");
    call(0x0A);
    EXPECT_FALSE(data_ready());
    send("dropped");
    call(0x09);
    send("kept");
    call(0x08);
    EXPECT_EQ(joined(caller_reads(caller, 4)), "kept");
}

TEST_F(Connection, MissingDescriptorIsNotUsable)
{
    use(987);
    EXPECT_NE(call(0x04), FOSSIL_SIGNATURE);
    EXPECT_FALSE(carrier());
    send("x");
    EXPECT_EQ(reg_hi(call(0x02)), FOSSIL_TIMEOUT);
}

} // namespace
