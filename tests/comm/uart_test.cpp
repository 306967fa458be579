// The built-in driver on a pty standing in for the serial device: the ring
// discipline, the line computations, open/close rules and the line's end.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <pty.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include "comm/comm.h"
#include "comm/uart.h"
#include "host/host.h"

namespace {

// A pty pair: the test holds the master (the caller's side), the driver
// opens the slave by its name as the device of COM1.
class Uart : public ::testing::Test {
protected:
    // Both ends start at -1, meaning not open. A test that closes the master itself must set it
    // back to -1, or TearDown would close that number a second time.
    int master = -1;
    int slave = -1;
    std::string slave_name;

    // All device names are cleared before the slave's is put in entry 0, which is port 1, so the
    // other ports name no device unless a test gives them one.
    void SetUp() override
    {
        char name[128] = {};
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slave_name = name;
        uart_driver_init();
        for (UartPort& p : uart_ports()) p.device.clear();
        uart_ports()[0].device = slave_name;
        comm_init();
        comm_use_internal();
    }
    // The driver lets go of its ports first, while both ends of the pty are still open, and only
    // then are the test's own descriptors closed.
    void TearDown() override
    {
        uart_close_all();
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
    }

    // Opens through the driver itself, not the comm layer, so the test fixes both ring sizes at
    // 2048. A failed ASSERT here leaves this helper only; the test that called it runs on.
    void open_port()
    {
        ASSERT_TRUE(uart_open(1, 2048, 2048));
        uart_set_line(1, 19200, 8, 'N', 1);
    }

    void caller_types(const std::string& bytes)
    {
        ASSERT_EQ(write(master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // Runs the driver's work until the device has nothing more to give.
    void take_everything()
    {
        // The count only bounds the loop. It normally ends at the first poll with a zero timeout
        // that finds nothing to read, after at least one pass of the driver.
        for (int i = 0; i < 1000; ++i) {
            uart_interrupt();
            pollfd p {uart_ports()[0].line.in_fd, POLLIN, 0};
            if (poll(&p, 1, 0) == 0) return;
        }
    }

    // What the caller receives, waiting for n bytes with a deadline.
    std::string caller_reads(std::size_t n)
    {
        // May return more than n bytes, since one read takes up to 4096, and fewer if the five
        // seconds run out. Callers therefore compare the whole string, which also catches bytes
        // that should not have come.
        std::string got;
        std::int64_t deadline = host_now_ms() + 5000;
        while (got.size() < n && host_now_ms() < deadline) {
            pollfd p {master, POLLIN, 0};
            // The short timeout brings the loop back to look at the deadline when the caller's
            // side stays silent.
            if (poll(&p, 1, 50) <= 0) continue;
            char buf[4096];
            ssize_t k = read(master, buf, sizeof buf);
            if (k > 0) got.append(buf, static_cast<std::size_t>(k));
        }
        return got;
    }
};

TEST_F(Uart, FullReceiveRingKeepsTheFirst2048AndDropsTheRest)
{
    open_port();
    std::string sent;
    // 2100 bytes are 52 more than the ring holds. They go in two parts: the first 1000 are taken
    // into the ring, then 1048 of the remaining 1100 fit and the last 52 are lost.
    for (int i = 0; i < 2100; ++i) sent.push_back(static_cast<char>('A' + i % 26));
    caller_types(sent.substr(0, 1000));
    take_everything();
    caller_types(sent.substr(1000));
    take_everything();

    EXPECT_EQ(uart_input_free(1), 0);
    EXPECT_TRUE(uart_ports()[0].port_status & IN_FULL);
    EXPECT_TRUE(comm_char_ready()) << "a full ring still holds bytes";

    std::string got;
    while (comm_char_ready()) {
        std::uint8_t c = 0;
        comm_receive_char(c);
        got.push_back(static_cast<char>(c));
    }
    EXPECT_EQ(got, sent.substr(0, 2048));
    EXPECT_EQ(uart_input_free(1), 2048);

    // The ring is empty now. A read gives 0, which could also be a received byte, so the copy is
    // compared to show that neither the read index nor the status moved.
    UartPort before = uart_ports()[0];
    EXPECT_EQ(uart_read_byte(1), 0);
    EXPECT_EQ(uart_ports()[0].in_read, before.in_read);
    EXPECT_EQ(uart_ports()[0].port_status, before.port_status);
}

TEST_F(Uart, RingIndicesWrapAndFreeRoomCountsAcrossTheWrap)
{
    open_port();
    // Moves both indices to 2040, eight places before the end. Of the next 20 bytes, eight fill
    // the end and twelve go to the start, so the write index stands at 12, below the read index.
    caller_types(std::string(2040, 'x'));
    take_everything();
    for (int i = 0; i < 2040; ++i) uart_read_byte(1);
    const std::string tail = "0123456789abcdefghij";
    caller_types(tail);
    take_everything();
    EXPECT_LT(uart_ports()[0].in_write, uart_ports()[0].in_read) << "the write index has wrapped";
    EXPECT_EQ(uart_input_free(1), 2048 - 20);
    std::string got;
    for (int i = 0; i < 20; ++i) got.push_back(static_cast<char>(uart_read_byte(1)));
    EXPECT_EQ(got, tail);
    EXPECT_TRUE(uart_ports()[0].port_status & IN_EMPTY);
}

TEST_F(Uart, DivisorAndTheNearestStandardSpeedOnTheDevice)
{
    // The divisors agree with 115200 over the rate, rounded and kept within 1 to 384: 76800 gives
    // 1.5 and becomes 2, 33600 gives 3.43 and becomes 3. Rates of 110, zero or below end at 384,
    // and 230400 ends at 1. The device gets the speed that belongs to the divisor, so 76800 runs
    // at 57600.
    const struct {
        std::int32_t rate;
        std::uint16_t divisor;
        speed_t device;
    } cases[] = {
        {300, 384, B300},     {1200, 96, B1200},     {2400, 48, B2400},     {9600, 12, B9600},
        {19200, 6, B19200},   {38400, 3, B38400},    {57600, 2, B57600},    {76800, 2, B57600},
        {115200, 1, B115200}, {110, 384, B300},      {0, 384, B300},        {-5, 384, B300},
        {230400, 1, B115200}, {33600, 3, B38400},
    };
    open_port();
    for (auto c : cases) {
        uart_set_line(1, c.rate, 8, 'N', 1);
        EXPECT_EQ(uart_ports()[0].divisor, c.divisor) << c.rate;
        EXPECT_EQ(uart_divisor(c.rate), c.divisor) << c.rate;
        termios t {};
        // Terminal settings belong to the device, not to a descriptor, so the test's own slave
        // descriptor shows what the driver set through its own.
        tcgetattr(slave, &t);
        EXPECT_EQ(cfgetospeed(&t), c.device) << c.rate;
    }
}

TEST(UartLine, LineControlValues)
{
    // The low two bits are the data bits less five, 0x04 is a second stop bit, 0x08 turns parity
    // on, 0x10 makes it even and 0x20 makes it fixed. So 7 E 1 is 0x02 + 0x18 = 0x1A. Values out
    // of range fall back to eight data bits, one stop bit or no parity.
    const struct {
        std::uint8_t data;
        char parity;
        std::uint8_t stop;
        std::uint8_t value;
    } cases[] = {
        {8, 'N', 1, 0x03}, {8, 'e', 1, 0x1B}, {7, 'E', 1, 0x1A}, {8, 'O', 1, 0x0B}, {8, 'M', 1, 0x2B},
        {8, 's', 2, 0x3F}, {9, 'N', 1, 0x03}, {5, 'N', 1, 0x00}, {8, 'N', 3, 0x03}, {8, 'x', 2, 0x07},
    };
    for (auto c : cases)
        EXPECT_EQ(uart_line_control(c.data, c.parity, c.stop), c.value)
            << int(c.data) << c.parity << int(c.stop);
}

TEST_F(Uart, OpenTwiceFailsAndLeavesThePortAlone)
{
    open_port();
    caller_types("abc");
    take_everything();
    // The second open asks for other ring sizes, so a port that was set up anew would show in the
    // size, the write index or the lost "abc".
    UartPort before = uart_ports()[0];
    EXPECT_FALSE(uart_open(1, 100, 100));
    EXPECT_EQ(uart_ports()[0].line.in_fd, before.line.in_fd);
    EXPECT_EQ(uart_ports()[0].in_size, 2048);
    EXPECT_EQ(uart_ports()[0].in_write, before.in_write);
    EXPECT_EQ(uart_read_byte(1), 'a');
}

TEST_F(Uart, PortsOutsideOneToFourDoNothing)
{
    for (std::uint8_t port : {std::uint8_t(0), std::uint8_t(5)}) {
        comm_open(port);
        EXPECT_FALSE(comm_layer().comm_open_ok) << int(port);
        comm_set_baud(2400);
        comm_send_char('x');
        // A value other than 0 beforehand shows that a receive without a port writes 0 and does
        // not leave the variable as it was.
        std::uint8_t c = 0xAA;
        comm_receive_char(c);
        EXPECT_EQ(c, 0);
        EXPECT_FALSE(comm_char_ready());
        EXPECT_FALSE(comm_carrier());
        EXPECT_EQ(uart_input_free(port), 0);
        EXPECT_FALSE(uart_tx_held(port));
        EXPECT_FALSE(uart_tx_busy(port));
        comm_flush_output();
        comm_close(port);
    }
    // Nothing reached the device of port 1 either.
    pollfd p {master, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
}

TEST_F(Uart, CommOpenClosesEveryPortFirst)
{
    comm_open(1);
    ASSERT_TRUE(comm_layer().comm_open_ok);
    // Only checked for being valid: the second open may well get the same descriptor number again,
    // so a comparison of the two would prove nothing.
    int first_fd = uart_ports()[0].line.in_fd;
    comm_open(1);
    EXPECT_TRUE(comm_layer().comm_open_ok) << "the port was closed and opened again";
    EXPECT_TRUE(uart_ports()[0].uart_active);
    EXPECT_GE(first_fd, 0);
}

TEST_F(Uart, DeviceThatDoesNotOpenFailsTheOpen)
{
    uart_ports()[1].device = "/nonexistent/ttyX";
    comm_open(2);
    EXPECT_FALSE(comm_layer().comm_open_ok);
    EXPECT_FALSE(comm_carrier());
}

TEST_F(Uart, OutputGoesOutInBlocksAtTheWaitAndAllOfItAtTheDrain)
{
    comm_open(1);
    comm_set_baud(38400);
    for (char c : std::string("hello")) comm_send_char(static_cast<std::uint8_t>(c));
    pollfd p {master, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0) << "small output waits for the door's next wait";
    host_wait(0);
    EXPECT_EQ(caller_reads(5), "hello");

    std::string big;
    // Steps of 7 run through all 256 byte values, control characters included, so any translation
    // or flow control on the way would change the text.
    for (int i = 0; i < 20000; ++i) big.push_back(static_cast<char>(i * 7));
    std::string got;
    // The caller must read while the door sends. Once the pty and the ring are full a send waits
    // for room, and only reading makes it.
    std::thread reader([&] { got = caller_reads(big.size()); });
    for (char c : big) comm_send_char(static_cast<std::uint8_t>(c));
    comm_flush_output();
    // The string belongs to the reader thread until the join; it must not be looked at before.
    reader.join();
    EXPECT_EQ(got.size(), big.size());
    EXPECT_TRUE(got == big) << "every byte, in order, unchanged";
    EXPECT_TRUE(uart_ports()[0].port_status & OUT_EMPTY);
}

TEST_F(Uart, OutputGoesOutWhenTheDoorStartsToWaitForInput)
{
    comm_open(1);
    comm_set_baud(38400);
    pollfd p {master, POLLIN, 0};
    // A text with a look for keys before each character: nothing is
    // handed over byte by byte.
    for (char c : std::string("text")) {
        comm_char_ready();
        comm_send_char(static_cast<std::uint8_t>(c));
    }
    EXPECT_EQ(poll(&p, 1, 0), 0) << "a look between sends hands nothing over";
    comm_char_ready();
    comm_char_ready();
    EXPECT_EQ(poll(&p, 1, 0), 0) << "no order of looks hands anything over";
    comm_hand_over(); // the door says it now waits for a key
    EXPECT_EQ(caller_reads(4), "text");
}

TEST_F(Uart, PurgeOutputDiscardsWhatIsQueued)
{
    comm_open(1);
    for (char c : std::string("discard me")) comm_send_char(static_cast<std::uint8_t>(c));
    comm_purge_output();
    // Sent after the purge, this must be the first byte to arrive. The flush pushes out whatever
    // is still queued, so leftovers would show up beside it.
    comm_send_char('k');
    comm_flush_output();
    EXPECT_EQ(caller_reads(1), "k");
    pollfd p {master, POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
}

TEST_F(Uart, CloseRestoresTheDeviceButNeverHangsUp)
{
    termios t {};
    ASSERT_EQ(tcgetattr(slave, &t), 0);
    // Switches on what the driver has to switch off, so that both the raw mode and the later
    // restoring can be seen. HUPCL is the exception: it stays off after the close although it was
    // on before.
    t.c_lflag |= ICANON | ECHO;
    t.c_cflag |= HUPCL;
    ASSERT_EQ(tcsetattr(slave, TCSANOW, &t), 0);

    comm_open(1);
    ASSERT_TRUE(comm_layer().comm_open_ok);
    termios during {};
    tcgetattr(slave, &during);
    EXPECT_FALSE(during.c_lflag & (ICANON | ECHO)) << "raw while the door holds it";
    EXPECT_FALSE(during.c_cflag & HUPCL);

    comm_close(1);
    EXPECT_FALSE(uart_ports()[0].uart_active);
    EXPECT_TRUE(uart_ports()[0].in_ring.empty());
    termios after {};
    tcgetattr(slave, &after);
    EXPECT_TRUE(after.c_lflag & ICANON) << "the settings found at open are back";
    EXPECT_FALSE(after.c_cflag & HUPCL) << "closing never drops DTR";
}

TEST_F(Uart, HangUpDropsTheCarrierAndEndsEveryWait)
{
    comm_open(1);
    ASSERT_TRUE(comm_carrier()) << "a pty's carrier is its other side being open";
    EXPECT_FALSE(uart_tx_held(1)) << "and it is always clear to send";
    close(master);
    master = -1;
    // Gives the driver the chance to notice the hang-up; the carrier is looked at only after this
    // wait.
    host_wait(1000);
    EXPECT_FALSE(comm_carrier());
    // With nobody there, sending and the drain return at once.
    for (int i = 0; i < 5000; ++i) comm_send_char('z');
    // The queue ends up empty although nobody could read it: without a carrier the bytes are
    // dropped, not kept for a drain that could never finish.
    comm_flush_output();
    EXPECT_TRUE(uart_ports()[0].port_status & OUT_EMPTY);
}

TEST_F(Uart, WaitForRoomEndsWhenTheCallerHangsUp)
{
    comm_open(1);
    // The caller stops reading: the pty fills, then the ring.
    UartPort& p = uart_ports()[0];
    while (!(p.line.out_blocked && (p.port_status & OUT_FULL))) comm_send_char('w');
    // The hang-up may come before the send or in the middle of its wait. The send has to return in
    // both cases, otherwise the test hangs here.
    std::thread hang_up([&] { close(master); });
    comm_send_char('!'); // waits for room until the hang-up
    hang_up.join();
    master = -1;
    EXPECT_FALSE(comm_carrier());
}

} // namespace
