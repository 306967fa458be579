// The board's unread notes: the count in the header, N opening the view,
// the notes drawn as CP437 cells (what code page 437 cannot show as '?'),
// folder by folder, scrolling within its lines, and Esc or q leaving it.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "monitor/board.h"

namespace {

// Builds boards by hand, draws them into a HostScreen and reads the rows back as text, so the
// cells themselves are what is checked. board_open_notes turns notes into lines, board_key moves
// notes_top over them or closes the view, and board_draw shows the lines from there. Scan codes
// share values with letters (0x51 is also 'Q'), so keys carry an extended flag that tells them
// apart.
constexpr std::uint8_t scan_up = 0x48, scan_down = 0x50, scan_page_up = 0x49, scan_page_down = 0x51,
                       scan_home = 0x47, scan_end = 0x4F;

// Each cell gives one CP437 byte, not UTF-8, so expected text spells special characters as hex
// escapes. Trailing spaces go, and a blank row is an empty string.
std::string row_text(const HostScreen& s, int row)
{
    std::string out;
    for (const HostCell& c : s[row]) out += static_cast<char>(c.ch);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// The reason is the same for all notes, so each one shows a header, a reason and then its own
// lines.
BoardNote note(const std::string& folder, const std::string& header, std::vector<std::string> lines)
{
    return BoardNote {folder, UnreadNote {header, "Need help", std::move(lines)}};
}

// The path matters only when a door is attached, which no test here does, so it is dropped.
BoardAction key(Board& b, std::uint8_t k, bool extended = false)
{
    std::string path;
    return board_key(b, k, extended, path);
}

TEST(MonitorBoardNotes, TheCountInTheHeader)
{
    EXPECT_EQ(board_unread_text(0), "0 unread notes");
    EXPECT_EQ(board_unread_text(1), "1 unread note");
    EXPECT_EQ(board_unread_text(3), "3 unread notes");
    Board b;
    b.dir = "/run";
    HostScreen s;
    board_draw(b, s);
    EXPECT_EQ(row_text(s, 0).find("unread"), std::string::npos);
    b.unread = 3;
    board_draw(b, s);
    // 0xC4 is the CP437 horizontal line; the space after it also ends the hex escape.
    EXPECT_EQ(row_text(s, 0), " corvchat monitor  /run                           3 unread notes \xC4 N reads them");
}

TEST(MonitorBoardNotes, TheViewOpensShowsAndLeaves)
{
    Board b;
    b.unread = 2;
    for (std::uint8_t k : {'n', 'N'}) EXPECT_EQ(key(b, k), BoardAction::notes);
    // The notes come in as UTF-8. The two bytes C3 B6 become the single cell 0x94, the smiley
    // becomes 0x01, and the four-byte emoji becomes one '?', not four. A C3 with no continuation
    // byte costs one '?' and leaves the space after it alone.
    board_open_notes(b, {note("/srv/a", "1996-01-01T12:03:00+00:00 node 1 J\xC3\xB6RG", {"\xE2\x98\xBA hi \xF0\x9F\x98\x80", "two"}),
                         note("/srv/b", "1996-01-01T12:04:00+00:00 node 2 CY", {"bad \xC3 byte"})});
    HostScreen s;
    board_draw(b, s);
    const std::vector<std::string> want {
        " corvchat monitor  2 unread notes",
        "in /srv/a",
        "1996-01-01T12:03:00+00:00 node 1 J\x94RG",
        "  reason: Need help",
        "  > \x01 hi ?",
        "  > two",
        "",
        "in /srv/b",
        "1996-01-01T12:04:00+00:00 node 2 CY",
        "  reason: Need help",
        "  > bad ? byte",
    };
    for (std::size_t i = 0; i < want.size(); ++i) EXPECT_EQ(row_text(s, static_cast<int>(i)), want[i]) << i;
    // Rows 2 and 8 are the two note headers and row 3 is a reason.
    EXPECT_EQ(s[2][0].attr, s[8][0].attr) << "headers alike";
    EXPECT_NE(s[2][0].attr, s[3][0].attr) << "a header stands out";
    // In the view q leaves it (the monitor is not quit), and so does Esc.
    for (std::uint8_t k : {'q', '\x1B'}) {
        // Leaving closes the view, so it is opened again for each key.
        board_open_notes(b, {note("/srv/a", "1996 node 1 X", {"x"})});
        EXPECT_EQ(key(b, 'N'), BoardAction::none);
        EXPECT_EQ(key(b, k), BoardAction::notes_read);
        EXPECT_FALSE(b.notes_open);
    }
    board_open_notes(b, {});
    board_draw(b, s);
    EXPECT_EQ(row_text(s, 3), "  No unread notes.");
}

struct ScrollCase {
    const char* name;
    std::vector<std::uint8_t> keys;
    std::size_t top;
};
void PrintTo(const ScrollCase& c, std::ostream* os) { *os << c.name; }

class NotesScroll : public ::testing::TestWithParam<ScrollCase> {};

// Ten notes of four lines each under one folder line: 41 lines, 23 shown at
// once, so the last top is 18.
TEST_P(NotesScroll, WithinTheLines)
{
    Board b;
    std::vector<BoardNote> notes;
    for (int i = 0; i < 10; ++i) notes.push_back(note("/f", "1996 node " + std::to_string(i) + " C", {"a"}));
    board_open_notes(b, notes);
    ASSERT_EQ(b.notes_lines.size(), 41u);
    // The keys are scan codes and so go in as extended; moving the view, or failing to at either
    // end, asks nothing of the caller.
    for (std::uint8_t k : GetParam().keys) EXPECT_EQ(key(b, k, true), BoardAction::none);
    EXPECT_EQ(b.notes_top, GetParam().top);
    HostScreen s;
    board_draw(b, s);
    EXPECT_NE(row_text(s, 24).find("lines " + std::to_string(b.notes_top + 1) + "-"), std::string::npos);
}

// The last top is 41 - 23 = 18. A page is longer than that, so one page down from 0 already stops
// at 18, and one page up from 18 stops at 0.
INSTANTIATE_TEST_SUITE_P(
    MonitorBoardNotes, NotesScroll,
    ::testing::Values(ScrollCase {"none", {}, 0}, ScrollCase {"up_at_the_top", {scan_up}, 0},
                      ScrollCase {"down_twice", {scan_down, scan_down}, 2},
                      ScrollCase {"page_down", {scan_page_down}, 18}, ScrollCase {"page_down_twice", {scan_page_down, scan_page_down}, 18},
                      ScrollCase {"end_then_down", {scan_end, scan_down}, 18},
                      ScrollCase {"end_then_page_up", {scan_end, scan_page_up}, 0},
                      ScrollCase {"down_then_home", {scan_down, scan_home}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
