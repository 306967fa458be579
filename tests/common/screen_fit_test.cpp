// The door's screen on a smaller terminal: the notice on top, the rows
// around the cursor, the status line at the bottom, the cursor where its
// cell went; 80x25 and more shown as they are.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "common/screen_fit.h"

namespace {

// Every cell says where it is: the row in the glyph, the column in the
// colour, so a cell shown from the wrong place cannot pass.
const HostScreen& marked_screen()
{
    static HostScreen s;
    for (int r = 0; r < HOST_ROWS; ++r)
        for (int c = 0; c < HOST_COLS; ++c)
            s[r][c] = HostCell {static_cast<std::uint8_t>('A' + r), static_cast<std::uint8_t>(c)};
    return s;
}

struct FitCase {
    const char* name;
    int rows, cols;
    int cursor_col, cursor_row;
    // Expected: the notice's rows, the first door row and column shown, the
    // cursor on the terminal (-1: hidden), whether the status line shows.
    int notice_rows, first_row, first_col;
    int shown_col, shown_row;
    bool status;
};
void PrintTo(const FitCase& c, std::ostream* os) { *os << c.name; }

class Fit : public ::testing::TestWithParam<FitCase> {};

TEST_P(Fit, ShowsTheNoticeTheRowsAroundTheCursorAndTheStatusLine)
{
    const FitCase& c = GetParam();
    const FittedScreen fit = screen_fit(marked_screen(), c.cursor_col, c.cursor_row, true, c.rows, c.cols);
    const HostScreen& door = marked_screen();
    const int rows = std::min(c.rows, HOST_ROWS);
    const int cols = std::min(c.cols, HOST_COLS);
    ASSERT_EQ(fit.notice_rows, c.notice_rows);
    EXPECT_EQ(fit.first_row, c.first_row);
    EXPECT_EQ(fit.first_col, c.first_col);

    std::string notice;
    for (int r = 0; r < fit.notice_rows; ++r) {
        std::string line;
        for (int col = 0; col < cols; ++col) line += static_cast<char>(fit.cells[r][col].ch);
        notice += line.substr(0, line.find_last_not_of(' ') + 1) + (r + 1 < fit.notice_rows ? " " : "");
    }
    if (c.notice_rows > 0) {
        EXPECT_EQ(notice, screen_fit_notice(c.rows, c.cols));
    }

    const int body_end = c.status ? rows - 1 : rows;
    for (int r = fit.notice_rows; r < body_end; ++r)
        for (int col = 0; col < cols; ++col) {
            ASSERT_EQ(fit.cells[r][col], door[c.first_row + r - fit.notice_rows][c.first_col + col])
                << "row " << r << " col " << col;
        }
    if (c.status) {
        for (int col = 0; col < cols; ++col) {
            ASSERT_EQ(fit.cells[rows - 1][col], door[HOST_ROWS - 1][col]) << col;
        }
    }
    for (int r = 0; r < HOST_ROWS; ++r)
        for (int col = 0; col < HOST_COLS; ++col) {
            if (r >= rows || col >= cols) {
                ASSERT_EQ(fit.cells[r][col], HostCell {}) << "past the terminal";
            }
        }

    EXPECT_EQ(fit.cursor_visible, c.shown_col >= 0);
    if (c.shown_col >= 0) {
        EXPECT_EQ(fit.cursor_col, c.shown_col);
        EXPECT_EQ(fit.cursor_row, c.shown_row);
    }
}

INSTANTIATE_TEST_SUITE_P(
    ScreenFit, Fit,
    ::testing::Values(FitCase {"whole", 25, 80, 10, 5, 0, 0, 0, 10, 5, true},
                      FitCase {"larger", 40, 132, 79, 24, 0, 0, 0, 79, 24, true},
                      // 17 rows between a notice of two and the status line
                      FitCase {"phone_cursor_near_top", 20, 45, 10, 5, 2, 0, 0, 10, 7, true},
                      FitCase {"phone_cursor_in_middle", 20, 45, 3, 12, 2, 4, 0, 3, 10, true},
                      FitCase {"phone_cursor_at_bottom", 20, 45, 3, 23, 2, 7, 0, 3, 18, true},
                      FitCase {"phone_cursor_past_width", 20, 45, 60, 5, 2, 0, 35, 25, 7, true},
                      FitCase {"phone_cursor_at_width", 20, 45, 45, 5, 2, 0, 23, 22, 7, true},
                      FitCase {"cursor_on_status_line", 20, 45, 3, 24, 2, 7, 0, -1, -1, true},
                      // the notice fits one row of 80; the size told is the terminal's
                      FitCase {"wide_but_short", 20, 120, 70, 10, 1, 1, 0, 70, 10, true},
                      FitCase {"narrow_but_tall", 40, 45, 0, 0, 2, 0, 0, 0, 2, true},
                      FitCase {"too_short_for_the_notice", 3, 45, 5, 9, 0, 8, 0, 5, 1, true},
                      FitCase {"one_row", 1, 45, 5, 9, 0, 9, 0, 5, 0, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenFit, AHiddenCursorStaysHidden)
{
    EXPECT_FALSE(screen_fit(marked_screen(), 10, 5, false, 20, 45).cursor_visible);
    EXPECT_FALSE(screen_fit(marked_screen(), 10, 5, false, 25, 80).cursor_visible);
}

} // namespace
