// The screen model: window, cursor, wrap, scroll, clearing, colours.
#include <gtest/gtest.h>

#include "console/console.h"
#include "host/host.h"

namespace {

class ConsoleScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        console_reset();
        console_window(1, 1, 80, 24);
    }
    static std::string row(int r) { return console_dump_text(r, r); }
};

TEST_F(ConsoleScreen, WrapsAfterColumn80AndScrollsAtWindowBottom)
{
    console_write(std::string(80, 'a'));
    EXPECT_EQ(console_where_x(), 1);
    EXPECT_EQ(console_where_y(), 2);
    console_write("b");
    EXPECT_EQ(row(2), "b\n");

    console_clear_window();
    for (int i = 1; i <= 24; ++i) console_writeln("line " + std::to_string(i));
    // 24 line ends in a 24-row window: one scroll, the cursor on the last row.
    EXPECT_EQ(row(1), "line 2\n");
    EXPECT_EQ(row(23), "line 24\n");
    EXPECT_EQ(row(24), "\n");
    EXPECT_EQ(console_where_y(), 24);
    EXPECT_EQ(row(25), "\n") << "the status row never scrolls with the window";
}

TEST_F(ConsoleScreen, ControlCharacters)
{
    console_write("ab\b\bX");
    EXPECT_EQ(row(1), "Xb\n");
    console_write("\r");
    EXPECT_EQ(console_where_x(), 1);
    console_write("\b\b");
    EXPECT_EQ(console_where_x(), 1) << "BS stops at the left edge";
    console_write("\n");
    EXPECT_EQ(console_where_y(), 2);
    EXPECT_EQ(console_where_x(), 1);
    int bells = console_bell_count();
    console_write("\a");
    EXPECT_EQ(console_bell_count(), bells + 1);
    EXPECT_EQ(console_where_x(), 1) << "BEL draws nothing";
}

TEST_F(ConsoleScreen, PositionsOutsideTheWindowLeaveTheCursor)
{
    console_goto_xy(10, 5);
    const struct { int x, y; } outside[] = {{0, 1}, {81, 1}, {1, 0}, {1, 25}, {-3, 4}};
    for (auto p : outside) {
        console_goto_xy(p.x, p.y);
        EXPECT_EQ(console_where_x(), 10);
        EXPECT_EQ(console_where_y(), 5);
    }
    console_window(11, 3, 40, 10);
    console_goto_xy(30, 8);
    EXPECT_EQ(console_where_x(), 30);
    console_goto_xy(31, 8);
    EXPECT_EQ(console_where_x(), 30) << "positions are relative to the window";
}

TEST_F(ConsoleScreen, ClearWindowAndClearToEndOfRowKeepTheStatusRow)
{
    console_window(1, 1, 80, 25);
    console_goto_xy(1, 25);
    console_write("status");
    console_window(1, 1, 80, 24);
    console_write("hello world");
    console_goto_xy(6, 1);
    console_clear_eol();
    EXPECT_EQ(row(1), "hello\n");
    console_text_background(1);
    console_clear_window();
    EXPECT_EQ(row(1), "\n");
    EXPECT_EQ(console_where_x(), 1);
    EXPECT_EQ(row(25), "status\n");
    EXPECT_EQ(console_cells()[0][0].attr, 0x17) << "cleared in the current background";
    EXPECT_EQ(console_cells()[24][0].attr, 0x07);
}

TEST_F(ConsoleScreen, ColoursAndBlink)
{
    const struct { int fore, back; std::uint8_t attr; } cases[] = {
        {14, 1, 0x1E}, {7, 0, 0x07}, {23, 0, 0x87}, {16 + 15, 4, 0xCF}, {4 + 128, 0, 0x84}, {9, 7 + 8, 0x79},
    };
    for (auto c : cases) {
        console_text_color(c.fore);
        console_text_background(c.back);
        EXPECT_EQ(console_attr(), c.attr) << c.fore << " on " << c.back;
    }
    console_text_color(12);
    console_text_background(0);
    console_write("R");
    EXPECT_EQ(console_dump_attrs(1, 1), "0C*1 07*79\n");
}

} // namespace
