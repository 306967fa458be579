// The FOSSIL back end and the selection layer over it, with the interrupt
// pointed at a recorder that plays the driver.
#include <gtest/gtest.h>

#include <vector>

#include "comm/comm.h"
#include "comm/fossil.h"

namespace {

// Runs the FOSSIL back end against a recorder in place of the interrupt. The fixture points
// fossil_int14 at record, which stores the registers of a call in Driver and then puts the
// prepared answer into AX. A plain function pointer carries no object, so record reaches the
// fixture's Driver through a global pointer that is set from SetUp to TearDown. Tests clear the
// recorded calls after comm_open when they check only what follows.
struct Driver {
    std::vector<Regs> calls;
    std::uint16_t init_answer = FOSSIL_SIGNATURE;
    std::uint8_t status_ah = 0x60;
    std::uint8_t status_al = 0x88;
    std::uint8_t received = 0;
};
Driver* driver = nullptr;

void record(Regs& r)
{
    // Stored before the switch overwrites AX, since functions() reads the requested function
    // number from its high byte.
    driver->calls.push_back(r);
    switch (reg_hi(r.ax)) {
    case 0x02: r.ax = reg_pair(0, driver->received); break;
    case 0x03: r.ax = reg_pair(driver->status_ah, driver->status_al); break;
    case 0x04: r.ax = driver->init_answer; break;
    default: r.ax = 0x6088; break;
    }
}

class Fossil : public ::testing::Test {
protected:
    Driver d;
    void (*saved)(Regs&) = nullptr;

    void SetUp() override
    {
        // Must be set before record can be called, as record uses the pointer without a check.
        driver = &d;
        saved = fossil_back_end().fossil_int14;
        fossil_back_end().fossil_int14 = record;
        // comm_init selects the built-in driver, so comm_use_fossil has to come after it.
        comm_init();
        comm_use_fossil();
        comm_layer().fossil_no_init = false;
    }
    void TearDown() override
    {
        fossil_back_end().fossil_int14 = saved;
        comm_layer().fossil_no_init = false;
        driver = nullptr;
    }
    std::vector<std::uint8_t> functions() const
    {
        std::vector<std::uint8_t> f;
        for (const Regs& r : d.calls) f.push_back(reg_hi(r.ax));
        return f;
    }
};

// The rate code sits in the top three bits of AL above a constant 0x03: for 300 it is 2, and 2 *
// 32 + 3 is 0x43. 57600 gives the same byte, and a rate outside the table gets 0x03, the byte of
// 19200.
TEST(FossilRate, CodesOfTheRateTable)
{
    const struct {
        std::int32_t rate;
        std::uint8_t al;
    } cases[] = {
        {300, 0x43},    {600, 0x63},    {1200, 0x83},   {2400, 0xA3},  {4800, 0xC3},
        {9600, 0xE3},   {19200, 0x03},  {38400, 0x23},  {57600, 0x43}, {76800, 0x63},
        {115200, 0x83}, {110, 0x03},    {0, 0x03},      {14400, 0x03},
        // Below 65536 only the low 16 bits count, negative rates included.
        {300 - 65536, 0x43}, {57600 - 65536, 0x43},
        // From 65536 on only 76800 and 115200 are known.
        {65536 + 300, 0x03}, {65536 + 9600, 0x03}, {230400, 0x03},
    };
    // The row 300 - 65536 is -65236, whose low 16 bits are 300 again, hence 0x43.
    for (auto c : cases) EXPECT_EQ(fossil_rate_code(c.rate), c.al) << c.rate;
}

TEST_F(Fossil, OpenDeinitialisesThenInitialisesOnTheGivenPort)
{
    comm_open(2);
    EXPECT_EQ(functions(), (std::vector<std::uint8_t> {0x05, 0x04}));
    EXPECT_EQ(d.calls[1].bx, 0);
    for (const Regs& r : d.calls) EXPECT_EQ(r.dx, 1) << "DX is the port minus one";
    EXPECT_TRUE(comm_layer().comm_open_ok);

    d.calls.clear();
    comm_set_baud(57600);
    ASSERT_EQ(d.calls.size(), 1u);
    // AH 0 is the function that sets the line, and AL is the byte from fossil_rate_code.
    EXPECT_EQ(d.calls[0].ax, 0x0043);
}

TEST_F(Fossil, MissingSignatureLeavesTheDoorOnFossilWithOpenNotOk)
{
    d.init_answer = 0x1234;
    comm_open(1);
    EXPECT_FALSE(comm_layer().comm_open_ok);
    d.calls.clear();
    // A failed open does not switch the back end: the character still goes out as function 0x01.
    comm_send_char('x');
    ASSERT_EQ(d.calls.size(), 1u);
    EXPECT_EQ(d.calls[0].ax, reg_pair(0x01, 'x'));
}

TEST_F(Fossil, NoInitMakesOnlyTheTwoPurgesAndNoSpeedCall)
{
    comm_layer().fossil_no_init = true;
    d.init_answer = 0; // never asked
    comm_open(1);
    EXPECT_EQ(functions(), (std::vector<std::uint8_t> {0x09, 0x0A}));
    EXPECT_TRUE(comm_layer().comm_open_ok);
    comm_set_baud(2400);
    // These are still the two purges of comm_open; comm_set_baud added no call.
    EXPECT_EQ(d.calls.size(), 2u);
}

TEST_F(Fossil, ReceiveAsksForTheByteOnlyWhenOneIsWaiting)
{
    comm_open(1);
    d.calls.clear();
    d.status_ah = 0x60; // nothing received
    d.received = 'q';
    // The start value shows that comm_receive_char itself writes the 0 when nothing waits.
    std::uint8_t c = 0xAA;
    comm_receive_char(c);
    EXPECT_EQ(c, 0);
    EXPECT_EQ(functions(), (std::vector<std::uint8_t> {0x03}));
    EXPECT_FALSE(comm_char_ready());

    d.calls.clear();
    // Only bit 0 of AH differs from 0x60: it is the one that reports a waiting byte.
    d.status_ah = 0x61;
    comm_receive_char(c);
    EXPECT_EQ(c, 'q');
    EXPECT_EQ(functions(), (std::vector<std::uint8_t> {0x03, 0x02}));
    EXPECT_TRUE(comm_char_ready());
}

TEST_F(Fossil, CarrierIsBit7OfTheModemStatus)
{
    comm_open(1);
    d.status_al = 0x88;
    EXPECT_TRUE(comm_carrier());
    // 0x08 is 0x88 with bit 7 cleared and the other bits kept.
    d.status_al = 0x08;
    EXPECT_FALSE(comm_carrier());
}

TEST_F(Fossil, DrainPurgeAndClose)
{
    comm_open(3);
    d.calls.clear();
    comm_flush_output();
    comm_purge_output();
    comm_close(1); // the FOSSIL port, not the argument, is deinitialised
    EXPECT_EQ(functions(), (std::vector<std::uint8_t> {0x08, 0x09, 0x05}));
    // Port 3 was opened, so DX is 2; the argument 1 of comm_close would have given 0.
    for (const Regs& r : d.calls) EXPECT_EQ(r.dx, 2);
}

} // namespace
