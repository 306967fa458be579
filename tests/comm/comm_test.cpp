// The selection layer's own rules: the port table and which connection is
// the caller's line.
#include <gtest/gtest.h>

#include "comm/comm.h"
#include "comm/uart.h"

namespace {

// Checks the selection layer's port table, its start-up values and its rule for when stdio is the
// caller's line. The layer and the table are global, so a test first sets values unlike the
// expected ones, and the last one puts the line options back at its end.
TEST(Comm, DefaultPortsStayTheConstantsAfterSetPorts)
{
    comm_set_ports(0x100, 0x200, 0x300, 0x400, 9, 10, 11, 12);
    EXPECT_EQ(uart_ports()[0].uart_base, 0x100);
    EXPECT_EQ(uart_ports()[3].uart_base, 0x400);
    EXPECT_EQ(uart_ports()[1].uart_irq, 10);
    EXPECT_EQ(uart_ports()[3].uart_irq, 12);

    std::uint16_t b[4] = {};
    std::uint8_t q[4] = {};
    // Asked after the table was changed: an answer taken from uart_ports() would give 0x100 here
    // and not 0x3F8.
    comm_get_default_ports(b[0], b[1], b[2], b[3], q[0], q[1], q[2], q[3]);
    EXPECT_EQ(b[0], 0x3F8);
    EXPECT_EQ(b[1], 0x2F8);
    EXPECT_EQ(b[2], 0x3E8);
    EXPECT_EQ(b[3], 0x2E8);
    EXPECT_EQ(q[0], 4);
    EXPECT_EQ(q[1], 3);
    EXPECT_EQ(q[2], 4);
    EXPECT_EQ(q[3], 3);
}

TEST(Comm, StartUpStepSelectsTheBuiltInDriverOnPortOne)
{
    // Driver, port and input buffer size are moved off their start values, so the checks pass only
    // if comm_init writes them again.
    comm_layer().port_driver = PortDriver::fossil;
    comm_layer().comm_port = 3;
    comm_layer().comm_in_buffer_size = 1;
    comm_init();
    EXPECT_EQ(comm_layer().port_driver, PortDriver::built_in);
    EXPECT_EQ(comm_layer().comm_port, 1);
    EXPECT_EQ(comm_layer().comm_in_buffer_size, 2048);
    EXPECT_EQ(comm_layer().comm_out_buffer_size, 2048);
}

TEST(Comm, StdioIsTheLineOnlyForFossilWithoutDeviceOrHandle)
{
    const struct {
        const char* device2;
        int handle;
        bool fossil;
        std::uint8_t port;
        bool stdio;
    } cases[] = {
        {"", -1, true, 1, true},
        {"", -1, true, 0, true},  // no port named: the FOSSIL serves stdio still
        {"", -1, false, 1, false}, // the built-in driver opens /dev/ttyS0
        {"", 5, true, 1, false},   // /H5
        {"/dev/ttyUSB0", -1, true, 2, false},
        {"/dev/ttyUSB0", -1, true, 1, true}, // DEVICE2 is not COM1's
    };
    for (auto c : cases) {
        std::array<Text, 4> device {};
        // Entries are indexed by port minus one, so this one is COM2's: it takes the line from
        // stdio in the row for port 2 and leaves port 1 alone.
        device[1] = c.device2;
        comm_set_line_options(device, false, c.handle);
        EXPECT_EQ(comm_stdio_is_line(c.fossil, c.port), c.stdio)
            << c.device2 << " /H" << c.handle << " fossil " << c.fossil << " COM" << int(c.port);
    }
    comm_set_line_options({}, false, -1);
}

} // namespace
