// The whole local call as the sysop sees it in tmux: credits, the page
// screen, reasons refused and taken, the page-log line, the "! " marks and
// beeps, and then either the live chat (the sysop answers) or the
// not-available screen (nobody does).
#include "rig/rig.h"

#include <sstream>
#include <string>
#include <vector>

#include "host/cp437.h"

namespace {

// 12:03 on 1 January 1996, as the page log writes it.
constexpr const char* clock_text = "1996-01-01 12:03:00";
constexpr const char* log_stamp = "1/1/1996 12:3";

struct LocalCall {
    rig::TempDir dir;
    rig::TmuxSession tmux;

    bool start()
    {
        rig::write_local_setup(dir);
        return tmux.start({CORV_BINARY}, dir.path(),
                          {{"CORVCHAT_FAST", "1"}, {"CORVCHAT_CLOCK", clock_text},
                           {"CORVCHAT_TONE_LOG", dir.path("tones.txt")}});
    }
    bool shows(const char* text) { return tmux.wait_for_text(text, rig::deadline_ms()); }

    // The tones played, one "hz ms" pair each.
    std::vector<int> tone_frequencies() const { return rig::tone_frequencies(dir.read("tones.txt")); }
};

// A line of a display file as the sysop's terminal shows it.
std::string shown_line(const std::string& file, int n)
{
    std::istringstream in(rig::read_file(file));
    std::string line;
    for (int i = 0; i < n && std::getline(in, line);) ++i;
    std::string out;
    for (char c : line)
        if (c != '\r') out += cp437_to_utf8(static_cast<std::uint8_t>(c));
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

void expect_row_fore(const rig::VtScreen& s, int row, int fg)
{
    for (int col = 1; col <= s.cols(); ++col)
        if (s.cell(row, col).text != " ") {
            EXPECT_EQ(s.cell(row, col).fg, fg) << "row " << row << " col " << col;
        }
}

TEST(LocalPage, SysopAnswersAndChatsWithWordWrap)
{
    RIG_REQUIRE_TMUX();
    LocalCall call;
    ASSERT_TRUE(call.start());
    ASSERT_TRUE(call.shows("[ENTER] to continue"));
    call.tmux.send_keys({"Enter"});

    ASSERT_TRUE(call.shows("Enter a reason to chat :")) << call.tmux.capture();
    std::string page_line = shown_line(rig::source_path("examples/local/page.ASC"), 4);
    ASSERT_FALSE(page_line.empty());
    EXPECT_NE(call.tmux.capture().find(page_line), std::string::npos) << call.tmux.capture();

    // An empty reason is refused, and the input starts again without the prompt.
    call.tmux.send_keys({"Enter"});
    ASSERT_TRUE(call.shows("Press any key to continue")) << call.tmux.capture();
    EXPECT_TRUE(call.tmux.screen().contains("You must give a better reason"));
    call.tmux.send_keys({"x"});
    // The reason and the sysop's answer come in one burst: the answer is
    // waiting when the first beep ends.
    call.tmux.send_keys({"Need help with the door", "Enter", "H"});
    ASSERT_TRUE(call.shows("You are in live chat...")) << call.tmux.capture();
    rig::VtScreen s = call.tmux.screen();
    int header = s.find_row("You are in live chat...");
    EXPECT_EQ(s.row_text(header - 1), "ESC = Exit");
    int marks = s.find_row("Press any key to chat.") + 1;
    EXPECT_EQ(s.row_text(marks), "!") << "one mark, then the chat";
    EXPECT_EQ(s.cell(marks, 1).fg, rig::pc::red);
    EXPECT_EQ(s.cell(header, 1).fg, rig::pc::light_red);
    EXPECT_EQ(call.tone_frequencies(), std::vector<int>{220});
    EXPECT_EQ(call.dir.read("page.log"), std::string(log_stamp) + " LOCAL  Need help with the door\r\n");

    // The answering key is the chat's first key; words wrap at column 76
    // with the unfinished word carried to the next line.
    std::string hellos;
    for (int i = 0; i < 12; ++i) hellos += "Hello ";
    call.tmux.send_text(hellos.substr(1) + "wrapping");
    ASSERT_TRUE(call.shows("wrapping")) << call.tmux.capture();
    s = call.tmux.screen();
    int first = header + 1;
    EXPECT_EQ(s.row_text(first), hellos.substr(0, hellos.size() - 1));
    EXPECT_EQ(s.row_text(first + 1), "wrapping");
    expect_row_fore(s, first, rig::pc::light_blue);
    expect_row_fore(s, first + 1, rig::pc::light_blue);

    // BS takes a character off the screen; Enter starts a new line.
    call.tmux.send_text(" typo");
    call.tmux.send_keys({"BSpace", "BSpace", "Enter"});
    call.tmux.send_text("bye");
    ASSERT_TRUE(call.shows("bye")) << call.tmux.capture();
    s = call.tmux.screen();
    int last = s.find_row("bye");
    EXPECT_EQ(s.row_text(last), "bye");
    EXPECT_EQ(s.row_text(last - 1), "wrapping ty");
    EXPECT_EQ(s.row_text(last - 2), hellos.substr(0, hellos.size() - 1));
    EXPECT_EQ(s.cursor_row(), last);
    EXPECT_EQ(s.cursor_col(), 4);

    // A word with no space before it on its line just breaks at column 76.
    call.tmux.send_keys({"Enter"});
    call.tmux.send_text(std::string(75, 'x') + "yyyyy");
    ASSERT_TRUE(call.shows("yyyyy")) << call.tmux.capture();
    s = call.tmux.screen();
    last = s.find_row("yyyyy");
    EXPECT_EQ(s.row_text(last - 1), std::string(75, 'x'));
    EXPECT_EQ(s.row_text(last), "yyyyy");

    call.tmux.send_keys({"Escape"});
    ASSERT_TRUE(call.tmux.wait_exit(rig::deadline_ms())) << call.tmux.capture();
    EXPECT_EQ(call.tmux.exit_code(), 0);
    EXPECT_EQ(call.tmux.stty_after(), call.tmux.stty_before());
}

TEST(LocalPage, NobodyAnswersAfterNineBeeps)
{
    RIG_REQUIRE_TMUX();
    LocalCall call;
    // An old log that ends in Ctrl-Z: the new line goes where the Ctrl-Z was.
    call.dir.write("page.log", "12/31/1995 23:59 JOHN DOE first\r\n\x1a");
    ASSERT_TRUE(call.start());
    ASSERT_TRUE(call.shows("[ENTER] to continue"));
    call.tmux.send_keys({"Enter"});
    ASSERT_TRUE(call.shows("Enter a reason to chat :"));

    // Two characters are refused like one.
    call.tmux.send_keys({"ab", "Enter"});
    ASSERT_TRUE(call.shows("You must give a better reason")) << call.tmux.capture();
    ASSERT_TRUE(call.shows("Press any key to continue"));
    call.tmux.send_keys({"x"});
    call.tmux.send_keys({"abc", "Enter"});

    ASSERT_TRUE(call.tmux.wait_for_text(shown_line(rig::source_path("examples/local/notavail.ASC"), 4),
                                        rig::deadline_ms()))
        << call.tmux.capture();
    ASSERT_TRUE(call.shows("Press any key to continue"));
    EXPECT_EQ(call.tone_frequencies(), std::vector<int>(9, 220));
    EXPECT_EQ(call.dir.read("page.log"),
              std::string("12/31/1995 23:59 JOHN DOE first\r\n") + log_stamp + " LOCAL  abc\r\n");

    call.tmux.send_keys({"Enter"});
    ASSERT_TRUE(call.tmux.wait_exit(rig::deadline_ms())) << call.tmux.capture();
    EXPECT_EQ(call.tmux.exit_code(), 0);
    EXPECT_EQ(call.tmux.stty_after(), call.tmux.stty_before());
}

// The end neither clears nor scrolls the sysop's terminal: the call's last
// screen stays where it was, row 1 on row 1 and the status line on row 25.
TEST(LocalPage, LastScreenStaysInPlaceAtTheEnd)
{
    RIG_REQUIRE_TMUX();
    LocalCall call;
    rig::write_local_setup(call.dir);
    // The pane stays alive after the door, so that only the door's own end
    // shows: a dead pane's notice would scroll the pane itself.
    ASSERT_TRUE(call.tmux.start({"sh", "-c", "\"$0\"; echo $? > ended; exec sleep 600", CORV_BINARY},
                                call.dir.path(), {{"CORVCHAT_FAST", "1"}}));
    ASSERT_TRUE(call.shows("[ENTER] to continue"));
    call.tmux.send_keys({"Enter"});
    ASSERT_TRUE(call.shows("Enter a reason to chat :"));
    call.tmux.send_keys({"abc", "Enter"});
    ASSERT_TRUE(call.shows("Press any key to continue")) << call.tmux.capture();
    const rig::VtScreen before = call.tmux.screen();
    ASSERT_EQ(before.find_row("ESC=Exit"), 25) << call.tmux.capture();

    call.tmux.send_keys({"Enter"});
    ASSERT_TRUE(rig::wait_file_contains(call.dir.path("ended"), "0\n", rig::deadline_ms())) << call.tmux.capture();
    const rig::VtScreen after = call.tmux.screen();
    for (int row = 1; row <= 25; ++row) EXPECT_EQ(after.row_text(row), before.row_text(row)) << "row " << row;
}

} // namespace
