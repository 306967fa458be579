// The screen model: window, cursor, wrap, scroll, clearing, colours, and
// text written in runs against the same text written byte by byte.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "console/console.h"
#include "console/screen_model.h"
#include "host/host.h"

namespace {

// Drives the screen model in two ways: through the console's global functions, against fixed
// expectations, and as separate ScreenModel objects, against a plain byte-at-a-time reference. The
// fixture's tests share one global console, so SetUp resets it and sets a 24-row window, which
// leaves row 25 outside as a status row. The reference test copies the model's cells, cursor and
// attribute into the reference, gives both the same random text, and then compares cells, cursor
// and bell count.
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
    // Eighty characters fill the row exactly and the wrap is immediate: the cursor stands at
    // column 1 of row 2 before another byte arrives.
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
    // BS moves the cursor without erasing: from column 3 it goes back to 1, X replaces the a, and
    // the b stays on the screen.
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
    // One step past each edge, then a negative column. A bad position is refused whole, not
    // clamped.
    const struct { int x, y; } outside[] = {{0, 1}, {81, 1}, {1, 0}, {1, 25}, {-3, 4}};
    for (auto p : outside) {
        console_goto_xy(p.x, p.y);
        EXPECT_EQ(console_where_x(), 10);
        EXPECT_EQ(console_where_y(), 5);
    }
    // The window is 30 columns by 8 rows, so 30,8 is its last cell, and column 31 is refused
    // although the screen is wider.
    console_window(11, 3, 40, 10);
    console_goto_xy(30, 8);
    EXPECT_EQ(console_where_x(), 30);
    console_goto_xy(31, 8);
    EXPECT_EQ(console_where_x(), 30) << "positions are relative to the window";
}

TEST_F(ConsoleScreen, ClearWindowAndClearToEndOfRowKeepTheStatusRow)
{
    // The window has to include row 25 while the status text is written, because a goto outside
    // the window is ignored. Shrinking it afterwards puts the row out of reach of the clearing
    // below.
    console_window(1, 1, 80, 25);
    console_goto_xy(1, 25);
    console_write("status");
    console_window(1, 1, 80, 24);
    // Setting the window also homes the cursor, so this text starts at the top left without a
    // goto.
    console_write("hello world");
    console_goto_xy(6, 1);
    console_clear_eol();
    EXPECT_EQ(row(1), "hello\n");
    console_text_background(1);
    console_clear_window();
    EXPECT_EQ(row(1), "\n");
    EXPECT_EQ(console_where_x(), 1);
    EXPECT_EQ(row(25), "status\n");
    // Background 1 over foreground 7 gives 1 * 16 + 7 = 0x17, while the status row keeps the 0x07
    // it was written in.
    EXPECT_EQ(console_cells()[0][0].attr, 0x17) << "cleared in the current background";
    EXPECT_EQ(console_cells()[24][0].attr, 0x07);
}

TEST_F(ConsoleScreen, ColoursAndBlink)
{
    // Foreground is in bits 0 to 3, background in bits 4 to 6, blink in bit 7. Both 16 and 128 in
    // the foreground ask for blink: 23 is 16 + 7 and gives 0x87, 132 gives 0x84. A background
    // loses its fourth bit, so 15 counts as 7 and cannot set blink.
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
    // The dump gives runs as attribute*count: the one cell written, then the 79 untouched ones.
    EXPECT_EQ(console_dump_attrs(1, 1), "0C*1 07*79\n");
}

} // namespace

namespace {

// The model's writing one byte at a time, in the plainest form: what the
// runs (one copy per row, rows turned rather than moved on a scroll) must
// give for every text.
struct ByteByByte {
    // Indexed from 0 as [row - 1][column - 1], while the window and cursor below are 1-based
    // screen positions with x2 and y2 inside the window.
    HostScreen cells;
    int x1, y1, x2, y2, x, y;
    std::uint8_t attr;
    int bells = 0;

    // Leaves x alone, so a bare LF keeps its column. On the window's last row the cursor stays and
    // the window's own columns move up instead.
    void line_feed()
    {
        if (y < y2) {
            ++y;
            return;
        }
        // With r counted from 1, cells[r] is the row below r. Going from the top down reads each
        // row before it is overwritten.
        for (int r = y1; r < y2; ++r)
            for (int c = x1; c <= x2; ++c) cells[r - 1][c - 1] = cells[r][c - 1];
        for (int c = x1; c <= x2; ++c) cells[y2 - 1][c - 1] = HostCell {' ', attr};
    }
    // The four control codes draw nothing; other bytes, NUL and ESC included, become cells in the
    // current attribute.
    void put(std::uint8_t ch)
    {
        switch (ch) {
        case 7: ++bells; return;
        case 8: if (x > x1) --x; return;
        case 13: x = x1; return;
        case 10: line_feed(); return;
        default: break;
        }
        cells[y - 1][x - 1] = HostCell {ch, attr};
        // The wrap comes with the character in the last column, so filling the window's bottom
        // right cell scrolls at once.
        if (x < x2) {
            ++x;
        } else {
            x = x1;
            line_feed();
        }
    }
};

// Text as a door writes it: words, line ends, the odd BEL and BS, long
// lines that wrap, and bytes of every value.
std::string random_text(std::uint32_t& seed, std::size_t size)
{
    const char* pieces[] = {"word ", "\r\n", "\n", "\r", "\a", "\b", "\xdb\xdb\xb1", "x", "\x00",
                            "a much longer piece of text that goes past the edge of a narrow window "};
    std::string text;
    while (text.size() < size) {
        // The caller's seed is advanced in place, so successive calls give different texts, yet
        // each run of the test repeats the same ones.
        seed = seed * 1103515245u + 12345u;
        const unsigned pick = (seed >> 16) % 14;
        // Piece 8 is a single NUL, for which strlen would give 0, so its length is set by hand.
        // Picks 10 to 13 add one arbitrary byte.
        if (pick < 10) text += std::string_view(pieces[pick], pick == 8 ? 1 : std::strlen(pieces[pick]));
        else text += static_cast<char>(seed >> 8);
    }
    return text;
}

TEST(ScreenModelRuns, SameCellsAsByteByByteInEveryWindow)
{
    // The edge cases are windows one column wide, one row high, and a single cell, where each
    // drawn character wraps and scrolls away at once.
    const struct { int x1, y1, x2, y2; } windows[] = {
        {1, 1, 80, 25}, {1, 1, 80, 24}, {1, 5, 80, 9}, {11, 3, 40, 10}, {80, 1, 80, 25}, {1, 25, 80, 25}, {5, 7, 5, 7},
    };
    std::uint32_t seed = 99;
    for (auto w : windows) {
        for (int round = 0; round < 20; ++round) {
            ScreenModel model;
            model.text_color(round % 16);
            model.text_background(round % 8);
            // Something on every row first, so a scroll that moved the
            // wrong cells or lost the rows around the window shows.
            for (int r = 1; r <= HOST_ROWS; ++r) {
                model.goto_xy(1, r);
                // One character short of the row: an 80th would wrap and, on the last row, scroll
                // away what was just filled.
                model.write(std::string(HOST_COLS - 1, static_cast<char>('A' + r)));
            }
            model.window(w.x1, w.y1, w.x2, w.y2);
            // The remainder keeps the start inside the window; in the single cell it is 1,1 in
            // each round.
            model.goto_xy(1 + round % (w.x2 - w.x1 + 1), 1 + round % (w.y2 - w.y1 + 1));

            ByteByByte ref {};
            std::memcpy(ref.cells, model.cells(), sizeof ref.cells);
            ref.x1 = w.x1, ref.y1 = w.y1, ref.x2 = w.x2, ref.y2 = w.y2;
            ref.x = model.cur_x, ref.y = model.cur_y;
            ref.attr = model.attr;

            const std::string text = random_text(seed, 50 + 300 * static_cast<std::size_t>(round));
            // In pieces, so runs start at every column.
            for (std::size_t at = 0; at < text.size(); at += 1 + at % 97) {
                // The piece is as long as the loop's step, so pieces neither overlap nor leave
                // gaps: starts 0, 1, 3, 7 have lengths 1, 2, 4, 8. substr shortens the last one.
                const std::string_view piece = std::string_view(text).substr(at, 1 + at % 97);
                model.write(piece);
                for (char c : piece) ref.put(static_cast<std::uint8_t>(c));
            }
            const std::string where = "window " + std::to_string(w.x1) + "," + std::to_string(w.y1) + "-" +
                                      std::to_string(w.x2) + "," + std::to_string(w.y2) + " round " +
                                      std::to_string(round);
            ASSERT_EQ(std::memcmp(model.cells(), ref.cells, sizeof ref.cells), 0) << where;
            ASSERT_EQ(model.cur_x, ref.x) << where;
            ASSERT_EQ(model.cur_y, ref.y) << where;
            ASSERT_EQ(model.bells, ref.bells) << where;
        }
    }
}

TEST(ScreenModelRuns, AFreshModelIsTheConsoleAfterReset)
{
    console_reset();
    console_write("dirty\a");
    console_window(3, 3, 9, 9);
    console_text_color(12);
    console_reset();
    const ScreenModel fresh {};
    EXPECT_EQ(std::memcmp(console_cells(), fresh.cells(), sizeof(HostScreen)), 0);
    EXPECT_EQ(console_model().attr, fresh.attr);
    EXPECT_EQ(console_model().cur_x, 1);
    EXPECT_EQ(console_model().win_y2, HOST_ROWS);
    EXPECT_EQ(console_bell_count(), 0);
    EXPECT_EQ(fresh.cells()[24][79], (HostCell {' ', 0x07}));
}

} // namespace
