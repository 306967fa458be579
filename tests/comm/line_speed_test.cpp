// The speed the caller's device is set to, read back as a number from a
// pty standing in for it: the built-in driver's divisor as a rate (14400
// and 28800 too, which have no standard speed constant), the FOSSIL back
// end on a DEVICEn through its rate codes, and XFOSSIL leaving it as found.
// Each case starts from 50 bps, a speed no case sets.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <array>
#include <string>

#include "comm/comm.h"
#include "comm/uart.h"
#include "host/connection.h"
#include "pty_speed.h"

namespace {

constexpr long untouched = 50;

class DeviceSpeed : public ::testing::Test {
protected:
    int master = -1;
    int slave = -1;
    std::string slave_name;

    void SetUp() override
    {
        char name[128] = {};
        ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
        slave_name = name;
        pty_set_speed(slave, untouched);
        ASSERT_EQ(pty_speed(slave), untouched);
        uart_driver_init();
        for (UartPort& p : uart_ports()) p.device.clear();
        comm_init();
        comm_layer().fossil_no_init = false;
    }
    void TearDown() override
    {
        comm_close(1);
        uart_close_all();
        comm_set_line_options({}, false, -1);
        host_connection_configure({});
        for (UartPort& p : uart_ports()) p.device.clear();
        comm_layer().fossil_no_init = false;
        close(master);
        close(slave);
    }

    void open_device(bool fossil)
    {
        if (fossil)
            comm_use_fossil();
        else
            comm_use_internal();
        std::array<Text, 4> devices;
        devices[0] = Text(slave_name);
        comm_set_line_options(devices, false, -1);
        comm_open(1);
        ASSERT_TRUE(comm_layer().comm_open_ok);
    }
};

TEST_F(DeviceSpeed, BuiltInDriverSetsTheRateOfItsDivisor)
{
    // Where a pty keeps only standard speeds, the driver falls back to the
    // nearest one: that is then what the device must show.
    const bool any_rate = pty_takes_any_speed();
    if (!any_rate) RecordProperty("pty", "keeps only standard speeds: the nearest one is expected");
    const struct {
        std::int32_t rate;
        long divisor_rate; // 115200 / divisor
        long nearest_standard;
    } cases[] = {
        {14400, 14400, 9600},  {28800, 28800, 19200}, {23040, 23040, 19200}, {16457, 16457, 19200},
        {9600, 9600, 9600},    {76800, 57600, 57600}, {115200, 115200, 115200}, {300, 300, 300},
    };
    open_device(false);
    for (auto c : cases) {
        pty_set_speed(slave, untouched);
        uart_set_line(1, c.rate, 8, 'N', 1);
        const long expected = any_rate ? c.divisor_rate : c.nearest_standard;
        EXPECT_EQ(pty_speed(slave), expected) << c.rate;
        EXPECT_EQ(uart_ports()[0].speed, expected) << c.rate;
    }
}

// The FOSSIL interface has eight rate codes: 57600, 76800 and 115200 share
// those of 300, 600 and 1200, and the device still gets the rate the door
// meant; a rate it does not know gets the code of 19200.
TEST_F(DeviceSpeed, FossilOnADeviceSetsTheSpeedOfTheRateCode)
{
    const struct {
        std::int32_t rate;
        long device;
    } cases[] = {
        {300, 300},     {600, 600},     {1200, 1200},   {2400, 2400}, {4800, 4800},   {9600, 9600},
        {19200, 19200}, {38400, 38400}, {57600, 57600}, {76800, 76800}, {115200, 115200}, {14400, 19200},
    };
    const bool any_rate = pty_takes_any_speed();
    open_device(true);
    for (auto c : cases) {
        pty_set_speed(slave, untouched);
        comm_set_baud(c.rate);
        // 76800 has no standard speed: a pty that keeps only those shows 57600.
        const long expected = c.device == 76800 && !any_rate ? 57600 : c.device;
        EXPECT_EQ(pty_speed(slave), expected) << c.rate;
    }
}

TEST_F(DeviceSpeed, XFossilLeavesTheDeviceAtItsSpeed)
{
    comm_layer().fossil_no_init = true;
    open_device(true);
    comm_set_baud(2400);
    EXPECT_EQ(pty_speed(slave), untouched);
    // The device was taken all the same: a byte reaches the caller.
    comm_send_char('x');
    comm_flush_output();
    pollfd p {master, POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, 5000), 1);
    char got = 0;
    ASSERT_EQ(read(master, &got, 1), 1);
    EXPECT_EQ(got, 'x');
}

} // namespace
