// corvchat --monitor over three doors started as a BBS starts them (callers
// on ptys, no terminals of their own) in one run folder: it lists the three
// with their callers and what they do; a page rings and shows the reason
// after the page's log line is written; Enter on that row attaches, the
// sysop's key answers and the chat runs; Ctrl-] comes back to the board; a
// door's end takes its row away; a resize redraws; q leaves the terminal
// as it was.
#include "attach_rig.h"

#include <csignal>
#include <cstdlib>
#include <sstream>
#include <unistd.h>

namespace {

using attach_test::ServedCall;

// The pane's row that shows text, as text (empty when none does).
std::string row_with(const rig::TmuxSession& tmux, std::string_view text)
{
    const rig::VtScreen s = tmux.screen();
    const int row = s.find_row(text);
    return row ? s.row_text(row) : std::string();
}

bool row_shows(const rig::TmuxSession& tmux, std::string_view who, std::string_view what)
{
    for (long long until = rig::now_ms() + rig::deadline_ms(); rig::now_ms() < until; usleep(20000))
        if (row_with(tmux, who).find(what) != std::string::npos) return true;
    ADD_FAILURE() << "no row of \"" << who << "\" shows \"" << what << "\":\n" << tmux.capture();
    return false;
}

bool row_gone(const rig::TmuxSession& tmux, std::string_view who)
{
    for (long long until = rig::now_ms() + rig::deadline_ms(); rig::now_ms() < until; usleep(20000))
        if (tmux.screen().find_row("corvchat monitor") && !tmux.screen().contains(who)) return true;
    ADD_FAILURE() << "\"" << who << "\" still shown:\n" << tmux.capture();
    return false;
}

TEST(Monitor, ThreeDoorsAPageAnAttachAChatAndAnEnd)
{
    RIG_REQUIRE_TMUX();
    rig::TempDir runtime, state;
    const std::vector<std::pair<std::string, std::string>> shared {{"XDG_RUNTIME_DIR", runtime.path()},
                                                                   {"XDG_STATE_HOME", state.path()}};
    ServedCall one, two, three;
    // The door shows the names as the drop file's reader leaves them: upper case.
    one.set_up_node(1, "Ann Lee");
    two.set_up_node(2, "Bob Marsh");
    three.set_up_node(3, "Cy Young");

    // The monitor first: the doors appear as they start.
    rig::TmuxSession tmux;
    ASSERT_TRUE(tmux.start({CORV_BINARY, "--monitor"}, runtime.path(), shared));
    ASSERT_TRUE(tmux.wait_for_text("corvchat monitor", rig::deadline_ms())) << tmux.capture();
    const std::string rings = runtime.path("pane-bytes");
    ASSERT_TRUE(attach_test::pipe_pane_to(tmux, rings));

    for (ServedCall* c : {&one, &two, &three}) {
        ASSERT_TRUE(c->start("", shared));
        ASSERT_TRUE(c->at_credits());
    }
    ASSERT_TRUE(three.to_reason());
    EXPECT_TRUE(row_shows(tmux, "ANN LEE", "credits"));
    EXPECT_TRUE(row_shows(tmux, "BOB MARSH", "credits"));
    EXPECT_TRUE(row_shows(tmux, "CY YOUNG", "reason"));
    EXPECT_EQ(row_with(tmux, "ANN LEE").substr(0, 6), "   1  ") << tmux.capture();
    EXPECT_EQ(row_with(tmux, "BOB MARSH").substr(0, 6), "   2  ") << tmux.capture();
    EXPECT_EQ(row_with(tmux, "CY YOUNG").substr(0, 6), "   3  ") << tmux.capture();
    EXPECT_EQ(rig::read_file(rings).find('\a'), std::string::npos) << "rang before any page";

    // Bob pages. The ring comes after the page's log line, and the row
    // shows the reason in the page's colours.
    ASSERT_TRUE(two.to_reason());
    std::size_t at = two.mark();
    two.door->caller_write("Printer on fire\r");
    ASSERT_TRUE(rig::wait_file_contains(rings, "\a", rig::deadline_ms())) << tmux.capture();
    EXPECT_NE(rig::read_file(two.dir.path("page.log")).find("Printer on fire"), std::string::npos);
    EXPECT_TRUE(row_shows(tmux, "BOB MARSH", "Printer on fire"));
    EXPECT_TRUE(row_shows(tmux, "BOB MARSH", "paging"));
    {
        const rig::VtScreen s = tmux.screen();
        const int row = s.find_row("BOB MARSH");
        ASSERT_NE(row, 0);
        EXPECT_EQ(s.cell(row, 1).bg, 4) << "the paging row is not highlighted";
        EXPECT_EQ(s.cell(s.find_row("ANN LEE"), 10).bg, 7) << "the first row is the selected one";
    }

    // Enter on Bob's row attaches; the sysop's key answers; the chat runs.
    tmux.send_keys({"Down", "Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Press any key to chat.", rig::deadline_ms())) << tmux.capture();
    tmux.send_text("H");
    ASSERT_TRUE(two.caller_gets("You are in live chat", at));
    tmux.send_text("ello Bob");
    ASSERT_TRUE(two.caller_gets("Hello Bob", at));
    at = two.mark();
    two.door->caller_write("thanks sysop");
    ASSERT_TRUE(tmux.wait_for_text("thanks sysop", rig::deadline_ms())) << tmux.capture();

    // Ctrl-] comes back to the board, which shows the chat.
    tmux.send_keys({"C-]"});
    ASSERT_TRUE(tmux.wait_for_text("detached from node 2", rig::deadline_ms())) << tmux.capture();
    EXPECT_TRUE(row_shows(tmux, "BOB MARSH", "chat"));
    EXPECT_TRUE(row_shows(tmux, "BOB MARSH", "Printer on fire"));
    EXPECT_FALSE(two.door->exited());

    // A door's end takes its row away; the others stay.
    three.door->send_signal(SIGTERM);
    ASSERT_TRUE(three.door->wait_exit(rig::deadline_ms()));
    EXPECT_TRUE(row_gone(tmux, "CY YOUNG"));
    EXPECT_TRUE(tmux.screen().contains("ANN LEE")) << tmux.capture();

    // A resize redraws the board.
    ASSERT_TRUE(tmux.resize(100, 30));
    EXPECT_TRUE(row_shows(tmux, "BOB MARSH", "chat"));

    // Its number attaches too; the door's end brings the board back.
    tmux.send_text("1");
    ASSERT_TRUE(tmux.wait_for_text("[ENTER] to continue", rig::deadline_ms())) << tmux.capture();
    one.door->send_signal(SIGTERM);
    ASSERT_TRUE(one.door->wait_exit(rig::deadline_ms()));
    ASSERT_TRUE(tmux.wait_for_text("node 1 ended", rig::deadline_ms())) << tmux.capture();
    EXPECT_TRUE(row_gone(tmux, "ANN LEE"));

    tmux.send_text("q");
    ASSERT_TRUE(tmux.wait_exit(rig::deadline_ms())) << tmux.capture();
    EXPECT_EQ(tmux.exit_code(), 0);
    EXPECT_EQ(tmux.stty_before(), tmux.stty_after());
    EXPECT_FALSE(two.door->exited()) << "quitting the monitor leaves the doors alone";
}

// What it says when it cannot run.
TEST(Monitor, SaysWhyItCannotRun)
{
    rig::TempDir dir;
    const std::string missing = dir.path("no-such-folder");
    const std::string command = rig::shell_quote(CORV_BINARY) + " --monitor --dir " + rig::shell_quote(missing) +
                                " </dev/null 2>&1";
    FILE* p = popen(command.c_str(), "r");
    ASSERT_NE(p, nullptr);
    std::string text;
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    const int status = pclose(p);
    EXPECT_EQ(WEXITSTATUS(status), 1) << text;
    EXPECT_NE(text.find(missing), std::string::npos) << text;

    p = popen((rig::shell_quote(CORV_BINARY) + " --monitor --bogus </dev/null 2>&1").c_str(), "r");
    ASSERT_NE(p, nullptr);
    text.clear();
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    EXPECT_EQ(WEXITSTATUS(pclose(p)), 2) << text;
    EXPECT_NE(text.find("Usage: corvchat --monitor [--dir DIR]"), std::string::npos) << text;
}

} // namespace
