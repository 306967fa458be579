// Every way a local call ends: in order after the last key, by Ctrl-Break
// (SIGINT), SIGTERM, a hang-up (SIGHUP), a fatal file error, a start-up
// error; with and without a terminal. Each end runs the exit chain once,
// shows its one message, exits with its code and leaves the terminal as it
// was found.
#include "rig/rig.h"

#include <csignal>
#include <cstring>
#include <string>

namespace {

enum class Ending { keys, sigint, sigterm, sighup, fatal_file, start_error };

// Where the signal comes: at the credits' key wait, or in the live chat.
enum class Where { credits, chat };

struct EndCase {
    const char* name;
    Ending how;
    Where where;
    bool terminal;
    int code;
    const char* shown; // on the final screen exactly once
};

class DoorEnd : public ::testing::TestWithParam<EndCase> {};

void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

TEST_P(DoorEnd, RunsTheChainOnceWithItsCodeAndRestores)
{
    RIG_REQUIRE_PTY();
    const EndCase& c = GetParam();
    rig::TempDir dir;
    if (c.how != Ending::start_error) rig::write_local_setup(dir);
    if (c.how == Ending::fatal_file) dir.write("page.log/keep", "");
    rig::DoorOptions o = rig::door_in(dir);
    o.terminal = c.terminal;
    o.env = {{"CORVCHAT_FAST", "1"},
             {"CORVCHAT_CLOCK", "1996-01-01 12:03:00"},
             {"CORVCHAT_SCREEN_DUMP", dir.path("screen.txt")}};
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();

    auto at = [&](const char* text) {
        if (c.terminal) return door.wait_term_screen(text, rig::deadline_ms());
        return door.wait_blocked(rig::deadline_ms());
    };
    switch (c.how) {
    case Ending::keys:
    case Ending::fatal_file:
        ASSERT_TRUE(at("[ENTER] to continue")) << door.term().screen.text();
        door.term_write("x");
        ASSERT_TRUE(at("Enter a reason to chat :"));
        door.term_write("abc\r");
        if (c.how == Ending::keys) {
            ASSERT_TRUE(at("Press any key to continue"));
            door.term_write("x");
        }
        break;
    case Ending::sigint:
    case Ending::sigterm:
    case Ending::sighup:
        ASSERT_TRUE(at("[ENTER] to continue")) << door.term().screen.text();
        if (c.where == Where::chat) {
            door.term_write("x");
            ASSERT_TRUE(at("Enter a reason to chat :"));
            // The sysop's answer is waiting when the first beep ends.
            door.term_write("abc\rH");
            ASSERT_TRUE(at("You are in live chat..."));
        }
        door.send_signal(c.how == Ending::sigint ? SIGINT : c.how == Ending::sigterm ? SIGTERM : SIGHUP);
        break;
    case Ending::start_error:
        break;
    }
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms())) << door.term().screen.text();
    EXPECT_EQ(door.exit_signal(), 0);
    EXPECT_EQ(door.exit_code(), c.code) << door.stderr_text();

    rig::ScreenDump dump = rig::read_screen_dump(dir.path("screen.txt"));
    ASSERT_TRUE(dump.ok) << dump.text();
    EXPECT_EQ(dump.count(c.shown), 1) << dump.text();
    if (c.how == Ending::sigint) {
        EXPECT_EQ(dump.count("^C"), 1) << dump.text();
    }

    if (c.where == Where::chat) {
        EXPECT_EQ(dir.read("page.log"), "1/1/1996 12:3 LOCAL  abc\r\n");
    }
    if (c.terminal) {
        // One restore: the terminal left the door's screen once, shows its
        // cursor, and has its settings back.
        const std::string& bytes = door.term().bytes;
        std::size_t leaves = 0;
        for (std::size_t i = bytes.find("\x1b[?1049l"); i != std::string::npos; i = bytes.find("\x1b[?1049l", i + 1)) ++leaves;
        EXPECT_EQ(leaves, bytes.find("\x1b[?1049h") == std::string::npos ? 0u : 1u);
        EXPECT_TRUE(door.term().screen.cursor_visible());
        EXPECT_TRUE(door.term_restored());
    }
    if (c.how == Ending::start_error) {
        // Ended before it knew where the sysop's console is: the console's
        // text goes to stderr, plainly, so the sysop still reads why.
        EXPECT_NE(door.stderr_text().find(c.shown), std::string::npos) << door.stderr_text();
        EXPECT_EQ(door.stderr_text().find('\x1b'), std::string::npos);
    } else {
        EXPECT_EQ(door.stderr_text(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ends, DoorEnd,
    ::testing::Values(
        EndCase{"NormalEnd", Ending::keys, Where::credits, true, 0, "Press any key to continue"},
        EndCase{"CtrlBreak", Ending::sigint, Where::credits, true, 255, "[ENTER] to continue^C"},
        EndCase{"Terminate", Ending::sigterm, Where::credits, true, 0, "[ENTER] to continue"},
        EndCase{"HangUp", Ending::sighup, Where::credits, true, 0, "Carrier Dropped, returning to BBS."},
        EndCase{"CtrlBreakInChat", Ending::sigint, Where::chat, true, 255, "^C"},
        EndCase{"HangUpInChat", Ending::sighup, Where::chat, true, 0, "Carrier Dropped, returning to BBS."},
        EndCase{"FatalFileError", Ending::fatal_file, Where::credits, true, EISDIR, std::strerror(EISDIR)},
        EndCase{"StartError", Ending::start_error, Where::credits, true, 1, "ERROR: Cannot open configuration file /"},
        EndCase{"HeadlessCtrlBreak", Ending::sigint, Where::credits, false, 255, "[ENTER] to continue^C"},
        EndCase{"HeadlessTerminate", Ending::sigterm, Where::credits, false, 0, "[ENTER] to continue"},
        EndCase{"HeadlessHangUp", Ending::sighup, Where::credits, false, 0, "Carrier Dropped, returning to BBS."},
        EndCase{"HeadlessStartError", Ending::start_error, Where::credits, false, 1,
                "ERROR: Cannot open configuration file /"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
