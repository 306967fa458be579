// Colour selection: the SGR sequences a caller receives and the console.
#include "door_fixture.h"

namespace {

using Colour = DoorTest;

enum class Op { fore, back, color };
struct Step {
    Op op;
    int a, b;
    // The exact bytes this step sends; an empty string means it must send nothing. b is used by
    // Op::color alone.
    const char* sent;
};

void apply(const Step& s)
{
    switch (s.op) {
    case Op::fore: door_set_fore(static_cast<std::uint8_t>(s.a)); break;
    case Op::back: door_set_back(static_cast<std::uint8_t>(s.a)); break;
    case Op::color: door_set_color(static_cast<std::uint8_t>(s.a), static_cast<std::uint8_t>(s.b)); break;
    }
}

// Each row starts from the state the rows before it left.
const Step sequence[] = {
    {Op::fore, 9, 0, "\x1b[1;34m"},
    {Op::fore, 3, 0, "\x1b[0;36m"},
    {Op::fore, 14, 0, "\x1b[1;33m"},
    {Op::fore, 12, 0, "\x1b[31m"},
    {Op::fore, 23, 0, "\x1b[0;5;37m"},
    {Op::fore, 7, 0, "\x1b[0m"},
    {Op::back, 1, 0, "\x1b[44m"},
    {Op::fore, 15, 0, "\x1b[1;37m"},
    {Op::fore, 2, 0, "\x1b[0;32;44m"},
    {Op::fore, 2, 0, ""},   // already current: nothing
    {Op::fore, 32, 0, ""},  // out of range
    {Op::back, 8, 0, ""},   // out of range
    {Op::color, 7, 0, "\x1b[0m"},
    {Op::color, 15, 1, "\x1b[1;37;44m"},
    {Op::color, 3, 0, "\x1b[0;36m"},
    {Op::color, 20, 1, "\x1b[5;31;44m"},
    {Op::color, 12, 4, "\x1b[0;1;31;41m"},
    {Op::color, 12, 0, "\x1b[40m"},  // only the background changes: the set_back rule
};

TEST_F(Colour, SequencesFollowTheOldColour)
{
    // A colour is 8 for bright plus 16 for blink plus a base of 0 to 7. From 14 to 12 both are
    // bright, so only 31 goes out; from 12 to 23 bright must go off, which takes a reset, then 5
    // and 37. A reset also clears the background, so 15 to 2 on blue sends 44 again.
    for (const Step& s : sequence) {
        line.sent().clear();
        apply(s);
        EXPECT_EQ(line.sent(), s.sent) << "op " << static_cast<int>(s.op) << " " << s.a << "," << s.b;
    }
    EXPECT_EQ(door.cur_fore, 12);
    EXPECT_EQ(door.cur_back, 0);
}

TEST_F(Colour, ConsoleFollowsUnlessMonoOrScreenOff)
{
    door_set_color(14, 1);
    // Background 1 in the high four bits and foreground 14 in the low four give 0x1E.
    EXPECT_EQ(console_attr(), 0x1E);
    EXPECT_EQ(door.local_fore, 14);

    door.use_color = false;
    door_set_fore(12);
    EXPECT_EQ(console_attr(), 0x1E) << "MONO keeps the console's colours";
    EXPECT_EQ(door.local_fore, 12) << "but the request is recorded";

    door.use_color = true;
    door.local_screen_off = true;
    line.sent().clear();
    door_set_fore(10);
    EXPECT_EQ(console_attr(), 0x1E) << "screen off leaves the console alone";
    EXPECT_EQ(door.local_fore, 12);
    // A bare 32 with no 1 before it: the caller's colour had moved to bright 12 under MONO, so 10
    // needs no new bright.
    EXPECT_EQ(line.sent(), "\x1b[32m") << "the caller still gets the sequence";
}

TEST_F(Colour, LocalModeSendsNothingAndTestsNoCarrier)
{
    door.local_mode = true;
    // Hung up before the colour calls, so one that tested the carrier would find it gone. The
    // colours must still reach the door's state and the console, ending as 14 on 0.
    line.hang_up();
    door_set_color(9, 2);
    door_set_fore(14);
    door_set_back(0);
    EXPECT_EQ(line.sent(), "");
    EXPECT_EQ(door.cur_fore, 14);
    EXPECT_EQ(door.cur_back, 0);
    EXPECT_EQ(console_attr(), 0x0E);
}

} // namespace
