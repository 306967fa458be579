// Output to caller and console: both audiences, the screen-off notice, the
// line end that always reaches the caller, and carrier loss.
#include "door_fixture.h"

namespace {

using Output = DoorTest;

TEST_F(Output, CallerAndConsoleGetTheSameText)
{
    door_write("Hi ");
    door_writeln("there");
    door_write_char('!');
    EXPECT_EQ(line.sent(), "Hi there\r\n!");
    EXPECT_EQ(row(1), "Hi there\n");
    EXPECT_EQ(row(2), "!\n");
}

// An empty write still makes the carrier test, as the carrier-loss test further down shows. With
// the line hung up it would end the process here if local mode did not skip that test.
TEST_F(Output, LocalModeSendsNothingAndTestsNoCarrier)
{
    door.local_mode = true;
    line.hang_up();
    door_clear_screen();
    door_writeln("local only");
    door_write("");
    EXPECT_EQ(line.sent(), "");
    EXPECT_EQ(row(1), "local only\n");
}

TEST_F(Output, WritelnNeverLosesTheCallersLineEnd)
{
    // With CR LF added, the caller's bytes number 255, 256 and 257, so the lengths cross the 255 a
    // one-byte count can hold.
    for (std::size_t len : {253u, 254u, 255u}) {
        line.sent().clear();
        door_writeln(Text(std::string(len, 'x')));
        EXPECT_EQ(line.sent(), std::string(len, 'x') + "\r\n") << len;
    }
}

TEST_F(Output, ScreenOffMovesTheCursorAndShowsTheNotice)
{
    door.local_screen_off = true;
    door_clear_screen();
    EXPECT_EQ(line.sent(), "\x1b[2J\x1b[H") << "cleared, then the cursor home";
    // Rows count from 1 but substr from 0: skipping 26 characters puts the title's first letter in
    // column 27.
    EXPECT_EQ(row(10).substr(26), "Corvantine Sysop Chat 1.0\n");
    EXPECT_EQ(row(12).substr(25), "Local screen mode turned off.\n");
    EXPECT_EQ(console_cells()[0][0].attr, 0x17) << "painted in the status colours";
    EXPECT_EQ(console_where_x(), 1);
    EXPECT_EQ(console_where_y(), 1);

    door_write("abc");
    EXPECT_EQ(console_where_x(), 4);
    EXPECT_EQ(row(1), "\n") << "nothing drawn";
    door_writeln("de");
    EXPECT_EQ(console_where_x(), 1);
    EXPECT_EQ(console_where_y(), 2);
    // Nothing cleared the sent bytes since the screen was cleared, so that sequence still leads.
    EXPECT_EQ(line.sent(), "\x1b[2J\x1b[Habcde\r\n");
}

TEST_F(Output, CarrierLossShowsTheMessageAndEndsWithZero)
{
    line.hang_up();
    auto print_screen = [] {
        std::string screen = console_dump_text(1, 24);
        std::fputs(screen.c_str(), stderr);
    };
    // The exit proc's lambda captures nothing and so cannot use the local print_screen; a static
    // pointer needs no capture.
    static void (*printer)() = nullptr;
    printer = +print_screen;
    // The exit happens in a child process whose stderr is matched, hence the screen dump goes
    // there. The parent carries on with its line still hung up.
    EXPECT_EXIT(
        {
            host_set_exit_proc([] { printer(); });
            door_write("");
        },
        ::testing::ExitedWithCode(0), "\nCarrier Dropped, returning to BBS.\n");
    // door_write_char sends without a carrier test of its own: it returns,
    // and the line that is gone drops the byte.
    door_write_char('x');
    EXPECT_EQ(line.sent(), "");
}

} // namespace
