// The RIP probe against terminals that answer in different ways, on the
// door's real line (a socketpair) with instant waits.
#include "door/door_fixture.h"

namespace {

using Rip = DoorTest;

const std::string probe_bytes = std::string("\x1B[0;30m\r\n", 9) + "\x1B[!" + "\r\n";

TEST_F(Rip, AnswersThatAreAndAreNotRip)
{
    const struct {
        const char* answer;
        bool rip;
    } cases[] = {
        {"RIPSCRIP015400", true},
        {"RIP12", true},            // short, but begins with RIP: the probe runs out its passes
        {"ripscrip015400", false},  // lower case
        {"\x1B[!", false},          // the query echoed back
        {"xRIPSCRIP01540", false},  // something before RIP
        {"RI", false},
    };
    for (auto c : cases) {
        SetUp();
        line.type(c.answer);
        EXPECT_EQ(door_detect_rip(), c.rip) << c.answer;
        EXPECT_EQ(line.sent(), probe_bytes) << c.answer;
        EXPECT_TRUE(door.last_key_remote) << c.answer;
        bool shown = console_dump_text().find("Rip Detected") != std::string::npos;
        EXPECT_EQ(shown, c.rip) << c.answer;
        EXPECT_NE(console_dump_text().find("Checking for RIP"), std::string::npos);
    }
}

TEST_F(Rip, FourteenCharactersEndTheProbeAndOneMoreIsSwallowed)
{
    line.type("RIPSCRIP015400XY");
    EXPECT_TRUE(door_detect_rip());
    EXPECT_EQ(line.unread(), "Y") << "the 15th byte is swallowed, the 16th stays a key";
}

TEST_F(Rip, NoAnswerIsFalseAfterTheWholeProbe)
{
    std::int64_t start = host_now_ms();
    EXPECT_FALSE(door_detect_rip());
    std::int64_t waited = host_now_ms() - start;
    // 222 ms, then 667 passes of 2 ms (virtual here through the wait seam).
    EXPECT_GE(waited, 222 + 667 * 2);
    EXPECT_LT(waited, 2500);
    EXPECT_FALSE(door.last_key_remote);
    EXPECT_EQ(console_dump_text().find("Rip Detected"), std::string::npos);
}

TEST_F(Rip, NulBytesAreNeitherStoredNorCounted)
{
    line.type(std::string("\0\0RIP\0SCRIP015400", 17));
    EXPECT_TRUE(door_detect_rip());
    EXPECT_EQ(line.unread(), "") << "14 real characters ended it";
}

TEST_F(Rip, LocalCallProbesNothing)
{
    door.local_mode = true;
    door.last_key_remote = true;
    EXPECT_FALSE(door_detect_rip());
    EXPECT_EQ(line.sent(), "");
    EXPECT_TRUE(door.last_key_remote);
    EXPECT_EQ(console_dump_text().find("Checking"), std::string::npos);
}

TEST_F(Rip, CarrierLostDuringTheProbeEndsTheDoorWithExitZero)
{
    line.hang_up();
    EXPECT_EXIT(door_detect_rip(), ::testing::ExitedWithCode(0), "");
}

} // namespace
