// The credits screen of a local call as the sysop sees it in a real terminal
// (tmux at 80x25): rows, columns, colours, the status line, which keys end
// the wait, and a terminal left as it was found.
#include "rig/rig.h"

#include <csignal>
#include <string>
#include <string_view>
#include <vector>

namespace {

using rig::pc::cyan;
using rig::pc::light_blue;
using rig::pc::yellow;

const std::string separator_glyphs = [] {
    std::string s;
    for (int i = 0; i < 56; ++i) s += "\u2500";
    return s;
}();

// A local call in its own folder, drawn in a tmux pane.
struct LocalCall {
    rig::TempDir dir;
    rig::TmuxSession tmux;

    bool start(int cols = 80, int rows = 25, std::string_view ctl = {}, std::vector<std::string> args = {})
    {
        rig::write_local_setup(dir, ctl);
        args.insert(args.begin(), CORV_BINARY);
        return tmux.start(args, dir.path(), {{"CORVCHAT_FAST", "1"}}, cols, rows);
    }

    // From the reason prompt to the end: a good reason, nobody answers, a key.
    void finish()
    {
        ASSERT_TRUE(tmux.wait_for_text("Enter a reason to chat :", rig::deadline_ms()));
        tmux.send_text("abc");
        tmux.send_keys({"Enter"});
        ASSERT_TRUE(tmux.wait_for_text("Press any key to continue", rig::deadline_ms())) << tmux.capture();
        tmux.send_keys({"Enter"});
        ASSERT_TRUE(tmux.wait_exit(rig::deadline_ms())) << tmux.capture();
    }
};

int first_text_col(const rig::VtScreen& s, int row)
{
    for (int col = 1; col <= s.cols(); ++col)
        if (s.cell(row, col).text != " ") return col;
    return 0;
}

// Every drawn character of the row in the one colour.
void expect_row_fore(const rig::VtScreen& s, int row, int fg)
{
    for (int col = 1; col <= s.cols(); ++col) {
        if (s.cell(row, col).text == " ") continue;
        EXPECT_EQ(s.cell(row, col).fg, fg) << "row " << row << " col " << col;
    }
}

TEST(LocalCredits, ScreenRowsColumnsColoursAndStatusLine)
{
    RIG_REQUIRE_TMUX();
    LocalCall call;
    ASSERT_TRUE(call.start());
    ASSERT_TRUE(call.tmux.wait_for_text("[ENTER] to continue", rig::deadline_ms())) << call.tmux.capture();
    // The status line comes with the first pass of the key wait.
    ASSERT_TRUE(call.tmux.wait_for_text("ESC=Exit", rig::deadline_ms())) << call.tmux.capture();
    rig::VtScreen s = call.tmux.screen();

    // The separator: 9 blanks, then 56 horizontal lines drawn as such.
    for (int row : {1, 15}) {
        EXPECT_EQ(s.row_text(row), std::string(9, ' ') + separator_glyphs) << "row " << row;
        expect_row_fore(s, row, light_blue);
    }
    EXPECT_EQ(s.row_text(4), std::string(14, ' ') + "Corvantine Sysop Page & Chat Door version 1.0");
    EXPECT_EQ(s.row_text(8), std::string(22, ' ') + "To get the latest version call");
    // The lines of this project's own wording: present, at their indentation.
    struct Indent { int row, col; };
    for (Indent i : {Indent{5, 26}, Indent{6, 27}, Indent{9, 31}, Indent{10, 28}, Indent{11, 27}, Indent{12, 19}})
        EXPECT_EQ(first_text_col(s, i.row), i.col) << "row " << i.row << ": " << s.row_text(i.row);
    for (int row = 4; row <= 12; ++row) expect_row_fore(s, row, cyan);
    for (int row : {2, 3, 7, 13, 14, 16, 17}) EXPECT_EQ(s.row_text(row), "") << "row " << row;

    EXPECT_EQ(s.row_text(18), "[ENTER] to continue");
    expect_row_fore(s, 18, yellow);
    // The status line put the cursor back after the prompt.
    EXPECT_EQ(s.cursor_row(), 18);
    EXPECT_EQ(s.cursor_col(), 20);
    for (int row = 19; row <= 24; ++row) EXPECT_EQ(s.row_text(row), "") << "row " << row;

    // Row 25: the caller, the program and node centred, light grey on blue
    // across the whole row.
    EXPECT_EQ(s.find_col(25, "LOCAL"), 1);
    EXPECT_EQ(s.find_col(25, "Corvantine Sysop Chat 1.0 N1"), 26);
    EXPECT_EQ(s.find_col(25, "ESC=Exit"), 67);
    for (int col = 1; col <= 80; ++col) {
        EXPECT_EQ(s.cell(25, col).bg, rig::pc::blue) << "col " << col;
        if (s.cell(25, col).text != " ") {
            EXPECT_EQ(s.cell(25, col).fg, rig::pc::light_grey) << "col " << col;
        }
    }

    call.tmux.send_keys({"x"});
    call.finish();
    EXPECT_EQ(call.tmux.exit_code(), 0);
    EXPECT_FALSE(call.tmux.stty_before().empty());
    EXPECT_EQ(call.tmux.stty_after(), call.tmux.stty_before());
}

// Keys that end the credits' wait, and keys the door never delivers: a
// stray key would end the wait early, and the key meant to end it would then
// land in the reason that follows.
struct KeyCase {
    const char* name;
    std::vector<std::string> ignored;
    std::vector<std::string> ender;
};

class CreditsKeys : public ::testing::TestWithParam<KeyCase> {};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

TEST_P(CreditsKeys, OnlyADeliveredKeyEndsTheWait)
{
    RIG_REQUIRE_TMUX();
    const KeyCase& k = GetParam();
    LocalCall call;
    ASSERT_TRUE(call.start());
    ASSERT_TRUE(call.tmux.wait_for_text("ESC=Exit", rig::deadline_ms()));
    if (!k.ignored.empty()) call.tmux.send_keys(k.ignored);
    call.tmux.send_keys(k.ender);
    ASSERT_TRUE(call.tmux.wait_for_text("Enter a reason to chat :", rig::deadline_ms())) << call.tmux.capture();
    call.tmux.send_text("abc");
    ASSERT_TRUE(call.tmux.wait_for_text("abc", rig::deadline_ms())) << call.tmux.capture();
    rig::VtScreen s = call.tmux.screen();
    int prompt = s.find_row("Enter a reason to chat :");
    ASSERT_GT(prompt, 0);
    EXPECT_EQ(s.row_text(prompt + 1), "abc") << call.tmux.capture();
    call.tmux.send_keys({"Enter"});
    ASSERT_TRUE(call.tmux.wait_for_text("Press any key to continue", rig::deadline_ms())) << call.tmux.capture();
    call.tmux.send_keys({"Enter"});
    ASSERT_TRUE(call.tmux.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(call.tmux.exit_code(), 0);
}

INSTANTIATE_TEST_SUITE_P(Keys, CreditsKeys,
                         ::testing::Values(KeyCase{"Enter", {}, {"Enter"}}, KeyCase{"Letter", {}, {"q"}},
                                           KeyCase{"Escape", {}, {"Escape"}},
                                           KeyCase{"FunctionAndCursorKeys", {"F1", "Up", "Left", "F10"}, {"Space"}},
                                           KeyCase{"CtrlAAndCtrlN", {"C-a", "C-n"}, {"Enter"}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The console's own settings: no status line, or the local screen off (the
// call is not drawn; a notice stands in for it and the cursor stays hidden).
TEST(LocalCredits, StatusLineOff)
{
    RIG_REQUIRE_TMUX();
    LocalCall call;
    ASSERT_TRUE(call.start(80, 25, "STATUS OFF\r\n"));
    ASSERT_TRUE(call.tmux.wait_for_text("[ENTER] to continue", rig::deadline_ms())) << call.tmux.capture();
    rig::VtScreen s = call.tmux.screen();
    EXPECT_EQ(s.row_text(18), "[ENTER] to continue");
    EXPECT_EQ(s.row_text(25), "");
    for (int col = 1; col <= 80; ++col) EXPECT_EQ(s.cell(25, col).bg, rig::pc::black) << "col " << col;
    call.tmux.send_keys({"Enter"});
    call.finish();
    EXPECT_EQ(call.tmux.exit_code(), 0);
}

TEST(LocalCredits, LocalScreenOffShowsTheNoticeOnly)
{
    RIG_REQUIRE_TMUX();
    LocalCall call;
    ASSERT_TRUE(call.start(80, 25, {}, {"/V"}));
    ASSERT_TRUE(call.tmux.wait_for_text("ESC=Exit", rig::deadline_ms())) << call.tmux.capture();
    rig::VtScreen s = call.tmux.screen();
    EXPECT_EQ(s.find_col(10, "Corvantine Sysop Chat 1.0"), 27) << call.tmux.capture();
    EXPECT_EQ(s.find_col(12, "Local screen mode turned off."), 26);
    EXPECT_FALSE(s.contains("[ENTER] to continue"));
    EXPECT_FALSE(s.contains("Corvantine Sysop Page & Chat Door"));
    EXPECT_FALSE(s.cursor_visible());
    // Ended from outside: SIGTERM ends in order and restores the terminal.
    int pid = call.tmux.program_pid();
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    ASSERT_TRUE(call.tmux.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(call.tmux.exit_code(), 0);
    EXPECT_EQ(call.tmux.stty_after(), call.tmux.stty_before());
}

// Started with stdin and stdout redirected (pipes), the local call still
// draws on the controlling terminal and reads its keys there; nothing goes
// to stdout.
TEST(LocalCredits, RedirectedStdioUsesTheControllingTerminal)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    rig::write_local_setup(dir);
    rig::DoorOptions o = rig::door_in(dir);
    o.line = rig::Line::pipes;
    o.env = {{"CORVCHAT_FAST", "1"}};
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();
    ASSERT_TRUE(door.wait_term_screen("[ENTER] to continue", rig::deadline_ms())) << door.term().screen.text();
    EXPECT_EQ(door.term().screen.find_row("[ENTER] to continue"), 18);
    door.term_write("x");
    ASSERT_TRUE(door.wait_term_screen("Enter a reason to chat :", rig::deadline_ms())) << door.term().screen.text();
    door.send_signal(SIGTERM);
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(door.exit_code(), 0);
    EXPECT_EQ(door.caller().bytes, "");
    EXPECT_TRUE(door.term_restored());
}

// Whatever the sysop's window, the model stays 80x25: a small pane shows what
// fits, a resize mid-call redraws, and the call still ends in order.
struct PaneCase {
    const char* name;
    int cols, rows;
    int resize_cols, resize_rows;
};

class CreditsPane : public ::testing::TestWithParam<PaneCase> {};

void PrintTo(const PaneCase& c, std::ostream* os) { *os << c.name; }

TEST_P(CreditsPane, AnySizeAndResizeEndInOrder)
{
    RIG_REQUIRE_TMUX();
    const PaneCase& p = GetParam();
    LocalCall call;
    ASSERT_TRUE(call.start(p.cols, p.rows));
    ASSERT_TRUE(call.tmux.wait_for_text("Corvantine", rig::deadline_ms())) << call.tmux.capture();
    ASSERT_TRUE(call.tmux.resize(p.resize_cols, p.resize_rows));
    ASSERT_TRUE(call.tmux.wait_for_size(p.resize_cols, p.resize_rows, rig::deadline_ms()));
    ASSERT_TRUE(call.tmux.wait_for_text("Corvantine", rig::deadline_ms())) << call.tmux.capture();
    // Back at 80x25 the whole screen is there again.
    ASSERT_TRUE(call.tmux.resize(80, 25));
    ASSERT_TRUE(call.tmux.wait_for_text("[ENTER] to continue", rig::deadline_ms())) << call.tmux.capture();
    ASSERT_TRUE(call.tmux.wait_for_text("ESC=Exit", rig::deadline_ms())) << call.tmux.capture();
    call.tmux.send_keys({"Enter"});
    call.finish();
    EXPECT_EQ(call.tmux.exit_code(), 0);
    EXPECT_EQ(call.tmux.stty_after(), call.tmux.stty_before());
}

INSTANTIATE_TEST_SUITE_P(Sizes, CreditsPane,
                         ::testing::Values(PaneCase{"Small", 40, 12, 60, 20}, PaneCase{"GrowsPastTheModel", 80, 25, 132, 50},
                                           PaneCase{"ShrinksBelowTheModel", 80, 25, 30, 8},
                                           PaneCase{"StartsPastTheModel", 200, 60, 100, 40}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
