// The monitor's board: rows follow the folder's sockets and the doors'
// words, a page rings once, the keys choose and attach, and the screen
// shows it all (its text the oracle).
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "monitor/board.h"

namespace {

// Plays the monitor's part by hand: sockets are given to board_set_sockets, decoded door words to
// board_take and keys to board_key, and board_draw then turns the same Board into cells that are
// read back as text. A socket's path ties the words to their row, so each path given to board_take
// matches one that sock() made. Rows must exist before a door can speak or be chosen. Attributes
// are checked as raw PC bytes beside the text.
std::string row_text(const HostScreen& s, int row)
{
    std::string out;
    for (const HostCell& c : s[row]) out += static_cast<char>(c.ch);
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

// A pid of 0 is left out of the name: sock(2) is /run/node2.sock and sock(2, 77) is
// /run/node2-77.sock, so two doors of one node have different paths.
BoardSocket sock(int node, int pid = 0)
{
    const std::string name = "node" + std::to_string(node) + (pid ? "-" + std::to_string(pid) : "") + ".sock";
    return BoardSocket {node, pid, "/run/" + name};
}

// What a door said, as the monitor's decoder holds it.
DoorReader said(DoorActivity a, int left, const std::string& caller, const std::string& reason, bool status = true)
{
    DoorReader r;
    r.hello_seen = true;
    r.status_seen = status;
    r.status = DoorStatus {a, static_cast<std::uint8_t>(left), 1, caller, reason, ""};
    // The flag follows the activity even when status is false, which lets a test have a door that
    // pages without ever sending a status.
    r.flags = a == DoorActivity::paging ? proto_flag_paging : 0;
    return r;
}

// The list of new paths is not needed here, since no test opens a connection.
Board board_of(std::vector<BoardSocket> sockets)
{
    Board b;
    b.dir = "/run";
    board_set_sockets(b, sockets);
    return b;
}

TEST(MonitorBoard, RowsFollowTheSocketsAndKeepWhatTheyKnow)
{
    Board b;
    // The result lists only the paths that were not on the board before, here both; the second
    // call below leaves node 2 out.
    EXPECT_EQ(board_set_sockets(b, {sock(1), sock(2)}), (std::vector<std::string> {"/run/node1.sock", "/run/node2.sock"}));
    board_take(b, "/run/node2.sock", said(DoorActivity::chat, 0, "Ann", "hi"), "12:00:00");
    b.selected = 1;
    // Node 1 goes, node 3 and a second door of node 2 come: node 2 keeps its
    // words and the selection.
    EXPECT_EQ(board_set_sockets(b, {sock(2), sock(2, 77), sock(3)}),
              (std::vector<std::string> {"/run/node2-77.sock", "/run/node3.sock"}));
    ASSERT_EQ(b.rows.size(), 3u);
    EXPECT_EQ(b.rows[0].status.caller, "Ann");
    // The selection stays with its door, not its index: node 2 was row 1 and is row 0 once node 1
    // has gone.
    EXPECT_EQ(b.selected, 0u);
    board_drop(b, "/run/node2.sock");
    ASSERT_EQ(b.rows.size(), 2u);
    // Only the row with that very path goes; the other door of node 2 stays and is told by its
    // pid.
    EXPECT_EQ(b.rows[0].pid, 77);
}

TEST(MonitorBoard, APageRingsOnceAndItsRowShowsTheReason)
{
    Board b = board_of({sock(1), sock(2)});
    // True means ring now, and comes only on the step into paging. The countdown from 9 to 8 is
    // the same page and stays silent; after a chat, paging is a new page and rings again.
    EXPECT_FALSE(board_take(b, "/run/node1.sock", said(DoorActivity::reason, 0, "Ann Smith", ""), "12:00:00"));
    EXPECT_TRUE(board_take(b, "/run/node1.sock", said(DoorActivity::paging, 9, "Ann Smith", "Need help"), "12:00:05"));
    EXPECT_FALSE(board_take(b, "/run/node1.sock", said(DoorActivity::paging, 8, "Ann Smith", "Need help"), "12:00:05"));
    EXPECT_FALSE(board_take(b, "/run/node1.sock", said(DoorActivity::chat, 0, "Ann Smith", "Need help"), "12:00:07"));
    EXPECT_TRUE(board_take(b, "/run/node1.sock", said(DoorActivity::paging, 9, "Ann Smith", "Again"), "12:01:00"));
    // A door that sends no status pages by its flag.
    EXPECT_TRUE(board_take(b, "/run/node2.sock", said(DoorActivity::paging, 0, "", "", false), ""));

    b.selected = 1;
    HostScreen s;
    board_draw(b, s);
    // The time and the reason are those of the second page, not of the first at 12:00:05.
    EXPECT_EQ(row_text(s, 2), "   1  Ann Smith              paging 9s       12:01:00 Again");
    // With no status there is no caller and no countdown to show, only the word from the flag.
    EXPECT_EQ(row_text(s, 3), "   2                         paging");
    EXPECT_EQ(s[2][0].attr, 0x4E);  // paging
    // The last column is looked at because the colour must run across the whole row, past the end
    // of its text.
    EXPECT_EQ(s[3][79].attr, 0x6F); // paging and selected
}

struct ActivityCase {
    DoorActivity activity;
    int left;
    const char* text;
};
void PrintTo(const ActivityCase& c, std::ostream* os) { *os << c.text; }

class Activities : public ::testing::TestWithParam<ActivityCase> {};

TEST_P(Activities, AreNamed)
{
    BoardRow r;
    // Both are set as they would be once a door has sent its status, so the text comes from the
    // activity.
    r.heard = r.has_status = true;
    r.status.activity = GetParam().activity;
    r.status.seconds_left = static_cast<std::uint8_t>(GetParam().left);
    EXPECT_EQ(board_activity_text(r), GetParam().text);
}

// Only paging shows the seconds left. A value with no name, such as 42, is shown by its number.
INSTANTIATE_TEST_SUITE_P(
    MonitorBoard, Activities,
    ::testing::Values(ActivityCase {DoorActivity::starting, 0, "starting"},
                      ActivityCase {DoorActivity::credits, 0, "credits"},
                      ActivityCase {DoorActivity::page_screen, 0, "page screen"},
                      ActivityCase {DoorActivity::reason, 0, "reason"},
                      ActivityCase {DoorActivity::paging, 6, "paging 6s"},
                      ActivityCase {DoorActivity::chat, 0, "chat"},
                      ActivityCase {DoorActivity::not_available, 0, "not available"},
                      ActivityCase {DoorActivity::display, 0, "display"},
                      ActivityCase {DoorActivity::outside_hours, 0, "outside hours"},
                      ActivityCase {static_cast<DoorActivity>(42), 0, "activity 42"}),
    [](const auto& info) {
        // GoogleTest allows no spaces in a test name, so "page screen" becomes page_screen.
        std::string name = info.param.text;
        for (char& c : name)
            if (c == ' ') c = '_';
        return name;
    });

// A run of keys and where it should lead. The terminal tests have a KeyCase too; the unnamed
// namespaces keep the two apart when linked into one program.
struct KeyCase {
    const char* name;
    std::vector<std::pair<std::uint8_t, bool>> keys; // key, extended
    BoardAction action;                              // of the last key
    std::string path;
    std::size_t selected;
};
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class Keys : public ::testing::TestWithParam<KeyCase> {};

// Nodes 1, 2, 12 and 3.
TEST_P(Keys, ChooseAndAttach)
{
    // Rows keep the order given here, not that of the node numbers, so row 2 is node 12.
    Board b = board_of({sock(1), sock(2), sock(12), sock(3)});
    BoardAction action = BoardAction::none;
    std::string path;
    // Each key works on what the earlier ones left in the board, such as a half-typed number. Only
    // the last action is kept.
    for (auto [key, extended] : GetParam().keys) action = board_key(b, key, extended, path);
    EXPECT_EQ(action, GetParam().action);
    // The path has a meaning only with attach, so the other cases leave theirs empty.
    if (action == BoardAction::attach) {
        EXPECT_EQ(path, GetParam().path);
    }
    // Typing a number attaches without moving the selection: 1 then 2 opens node 12 while row 0
    // stays selected.
    EXPECT_EQ(b.selected, GetParam().selected);
}

// These are also the codes of 'H' and 'P', so they count as arrows only with the extended flag.
constexpr std::uint8_t up = 0x48, down = 0x50;

// A digit acts at once when one node alone can match. After 1, Enter settles for node 1, a 2
// completes 12, and a backspace clears it so that 2 then means node 2. A 9 fits no node and is not
// kept, so Enter falls back to the selected row.
INSTANTIATE_TEST_SUITE_P(
    MonitorBoard, Keys,
    ::testing::Values(
        KeyCase {"enter_on_first", {{13, false}}, BoardAction::attach, "/run/node1.sock", 0},
        KeyCase {"down_down_enter", {{down, true}, {down, true}, {13, false}}, BoardAction::attach, "/run/node12.sock", 2},
        KeyCase {"down_stops_at_the_end", {{down, true}, {down, true}, {down, true}, {down, true}}, BoardAction::none, "", 3},
        KeyCase {"up_stops_at_the_top", {{up, true}}, BoardAction::none, "", 0},
        // 3 and 2 name one node each; 1 may begin 12.
        KeyCase {"digit_alone", {{'3', false}}, BoardAction::attach, "/run/node3.sock", 0},
        KeyCase {"digit_that_may_go_on", {{'1', false}}, BoardAction::none, "", 0},
        KeyCase {"two_digits", {{'1', false}, {'2', false}}, BoardAction::attach, "/run/node12.sock", 0},
        KeyCase {"digit_settled_by_enter", {{'1', false}, {13, false}}, BoardAction::attach, "/run/node1.sock", 0},
        KeyCase {"digit_dropped_by_escape", {{'1', false}, {27, false}, {13, false}}, BoardAction::attach,
                 "/run/node1.sock", 0},
        KeyCase {"digit_mended", {{'1', false}, {8, false}, {'2', false}}, BoardAction::attach, "/run/node2.sock", 0},
        KeyCase {"no_such_node", {{'9', false}, {13, false}}, BoardAction::attach, "/run/node1.sock", 0},
        KeyCase {"q_quits", {{'q', false}}, BoardAction::quit, "", 0},
        KeyCase {"ctrl_c_quits", {{3, false}}, BoardAction::quit, "", 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MonitorBoard, ManyDoorsScrollWithTheSelection)
{
    std::vector<BoardSocket> sockets;
    for (int n = 1; n <= 64; ++n) sockets.push_back(sock(n));
    Board b = board_of(sockets);
    std::string path;
    // Thirty steps down from row 0 select row 30, which is node 31.
    for (int i = 0; i < 30; ++i) board_key(b, down, true, path);
    EXPECT_EQ(b.selected, 30u);
    HostScreen s;
    board_draw(b, s);
    // The list scrolls just far enough to keep the selection on the last visible row. Rows 11 to
    // 31 are 21 rows, counted from 1 in the footer.
    EXPECT_EQ(row_text(s, board_first_row + board_visible_rows - 1).substr(0, 6), "  31  ");
    EXPECT_EQ(s[board_first_row + board_visible_rows - 1][0].attr, 0x70);
    EXPECT_NE(row_text(s, 23).find("rows 11-31 of 64"), std::string::npos) << row_text(s, 23);
}

TEST(MonitorBoard, AnEmptyFolderSaysSo)
{
    Board b = board_of({});
    std::string path;
    // Enter with no rows has nothing to attach to, and must not reach for a selected row that does
    // not exist.
    EXPECT_EQ(board_key(b, 13, false, path), BoardAction::none);
    HostScreen s;
    board_draw(b, s);
    EXPECT_EQ(row_text(s, 0), " corvchat monitor  /run");
    EXPECT_NE(row_text(s, 3).find("No door serves its console here"), std::string::npos);
}

} // namespace
