// Calls that try to wedge the door: a sysop's terminal that stops reading,
// a telnet caller that floods negotiation and never reads, an unasked-for
// COMPRESS2, a /H that names the sysop's own terminal, and the line's
// flags and settings after every way out.
#include "remote_rig.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

using remote::Call;
using remote::Conn;

namespace {

const char* carrier_message = "Carrier Dropped, returning to BBS.";

// Resident memory of a process in kB, 0 when unknown.
long rss_kb(pid_t pid)
{
    std::string status = rig::read_file("/proc/" + std::to_string(pid) + "/status");
    std::size_t at = status.find("\nVmRSS:");
    return at == std::string::npos ? 0 : std::strtol(status.c_str() + at + 7, nullptr, 10);
}

// About n bytes of plain text lines, with an end mark after them.
std::string long_page(std::size_t n)
{
    std::string page;
    for (int i = 0; page.size() < n; ++i) page += "line " + std::to_string(i) + " of a long page screen\r\n";
    return page + "<end of page>\r\n";
}

// About n bytes of IAC DO TTYPE: each wants an IAC WONT TTYPE back.
std::string negotiation_flood(std::size_t n)
{
    std::string flood;
    while (flood.size() < n) flood += "\xFF\xFD\x18";
    return flood;
}

// The call has started and shows the credits to the caller.
void at_credits(Call& call)
{
    rig::DoorProcess& door = *call.door;
    ASSERT_TRUE(door.started()) << door.start_error();
    ASSERT_TRUE(call.wait_received("[ENTER] to continue", rig::deadline_ms()));
}

// ---- the sysop's terminal stops reading ----------------------------------

// Shows the credits, then stops reading the sysop's terminal (its pty fills
// within a few kB of drawing, far short of the page screen) and has the
// caller go on to the reason prompt through a long page screen.
void stall_through_long_page(Call& call)
{
    rig::DoorProcess& door = *call.door;
    ASSERT_NO_FATAL_FAILURE(at_credits(call));
    ASSERT_TRUE(door.wait_term_screen("[ENTER] to continue", rig::deadline_ms()));
    door.term().reading = false;
    door.caller_write("\r");
    ASSERT_TRUE(call.wait_received("<end of page>", rig::deadline_ms())) << call.received().size() << " bytes came";
    ASSERT_TRUE(call.wait_received("Enter a reason to chat :", rig::deadline_ms()));
}

TEST(StalledSysopTerminal, CallerIsServedAndTheTerminalCatchesUp)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    Call call(dir, Conn::pty);
    dir.write("page.ANS", long_page(400000));
    stall_through_long_page(call);
    rig::DoorProcess& door = *call.door;

    // Every key the caller types is echoed, one at a time, and logged.
    std::string typed;
    for (int i = 0; i < 50; ++i) {
        std::string key(1, static_cast<char>('a' + i % 26));
        door.caller_write(key);
        typed += key;
        ASSERT_TRUE(call.wait_received(typed, rig::deadline_ms())) << "echo stopped after " << i << " keys";
    }
    door.caller_write("\r");
    ASSERT_TRUE(rig::wait_file_contains(dir.path("page.log"), typed + "\r\n", rig::deadline_ms()));
    ASSERT_TRUE(call.wait_received("Press any key to continue", rig::deadline_ms()));

    // The terminal reads again and gets the newest screen, not a backlog.
    door.term().reading = true;
    ASSERT_TRUE(door.wait_term_screen("S Y S O P   N O T   A V A I L A B L E", rig::deadline_ms()))
        << door.term().screen.text();
    door.caller_write("x");
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(door.exit_code(), 0) << door.stderr_text();
    EXPECT_TRUE(door.term_restored());
}

TEST(StalledSysopTerminal, SigtermEndsTheDoorAtOnce)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    Call call(dir, Conn::pty);
    dir.write("page.ANS", long_page(400000));
    stall_through_long_page(call);
    rig::DoorProcess& door = *call.door;
    door.caller_write("half a reason");
    ASSERT_TRUE(call.wait_received("half a reason", rig::deadline_ms()));
    long long sent = rig::now_ms();
    door.send_signal(SIGTERM);
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    std::printf("[ stalled terminal ] SIGTERM: exit after %lld ms\n", rig::now_ms() - sent);
    EXPECT_EQ(door.exit_code(), 0) << door.stderr_text();
    EXPECT_TRUE(door.term_restored());
}

// ---- telnet floods --------------------------------------------------------

// The caller sends IAC DO TTYPE without end and reads nothing: every answer
// (IAC WONT TTYPE) waits for a reader that never comes.
TEST(TelnetFlood, NegotiationWithoutReadingEndsTheCallInBoundedMemory)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    Call call(dir, Conn::telnet);
    rig::DoorProcess& door = *call.door;
    ASSERT_NO_FATAL_FAILURE(at_credits(call));
    const long before = rss_kb(door.pid());
    door.caller().reading = false;

    const std::string flood = negotiation_flood(65536);
    const int fd = door.caller().write_fd;
    long peak = before;
    long long end = rig::now_ms() + rig::deadline_ms();
    while (!door.exited() && rig::now_ms() < end) {
        // The door may end mid-write: EPIPE, never SIGPIPE for the test.
        while (send(fd, flood.data(), flood.size(), MSG_NOSIGNAL) > 0) {
        }
        peak = std::max(peak, rss_kb(door.pid()));
        door.wait_until([&] { return door.exited(); }, 5);
    }
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms())) << "still running, " << peak << " kB";
    std::printf("[ telnet flood ] resident memory %ld kB before, %ld kB at most\n", before, peak);
    EXPECT_LT(peak - before, 16 * 1024) << "kB grown under the flood";
    EXPECT_EQ(door.exit_code(), 0) << door.stderr_text();
    rig::ScreenDump dump = rig::read_screen_dump(dir.path("screen.txt"));
    ASSERT_TRUE(dump.ok);
    EXPECT_EQ(dump.count(carrier_message), 1) << dump.text();
    EXPECT_TRUE(door.term_restored());
}

TEST(TelnetFlood, HangUpMidFloodEndsTheDoorAtOnce)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    Call call(dir, Conn::telnet);
    rig::DoorProcess& door = *call.door;
    ASSERT_NO_FATAL_FAILURE(at_credits(call));
    door.caller().reading = false;
    door.caller_write(negotiation_flood(30000));
    long long hung_up = rig::now_ms();
    call.hang_up();
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    std::printf("[ telnet flood ] hang-up: exit after %lld ms\n", rig::now_ms() - hung_up);
    EXPECT_EQ(door.exit_code(), 0) << door.stderr_text();
}

// A client may send a COMPRESS2 start nobody asked for; the keys after it
// are keys, not a compressed stream.
TEST(TelnetCompress, UnaskedForCompressionChangesNothing)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    Call call(dir, Conn::telnet);
    rig::DoorProcess& door = *call.door;
    ASSERT_NO_FATAL_FAILURE(at_credits(call));
    door.caller_write(std::string("\xFF\xFA\x56\xFF\xF0\r", 6));
    ASSERT_TRUE(call.wait_received("Enter a reason to chat :", rig::deadline_ms())) << call.received();
    door.caller_write(std::string("still plain\r", 12));
    ASSERT_TRUE(rig::wait_file_contains(dir.path("page.log"), "still plain\r\n", rig::deadline_ms()))
        << dir.read("page.log");
}

// ---- /H must name the caller's line ---------------------------------------

struct HandleCase {
    const char* name;
    const char* arg;
    const char* message;
};

class LineHandle : public ::testing::TestWithParam<HandleCase> {};

void PrintTo(const HandleCase& c, std::ostream* os) { *os << c.name; }

// A BBS misconfigured to pass the door its own terminal: the sysop's console
// is on stdin/stdout, and /H names one of them (or nothing at all).
TEST_P(LineHandle, OtherThanTheCallersLineIsAStartError)
{
    RIG_REQUIRE_PTY();
    const HandleCase& h = GetParam();
    rig::TempDir dir;
    remote::write_setup(dir, Conn::socket, "");
    rig::DoorOptions o = rig::door_in(dir);
    o.args = {h.arg};
    o.env = {{"CORVCHAT_FAST", "1"}, {"CORVCHAT_SCREEN_DUMP", dir.path("screen.txt")}};
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(door.exit_code(), 1);
    rig::ScreenDump dump = rig::read_screen_dump(dir.path("screen.txt"));
    ASSERT_TRUE(dump.ok);
    EXPECT_EQ(dump.count(std::string("ERROR: ") + h.message), 1) << dump.text();
    EXPECT_EQ(door.term().bytes.find("Corvantine Sysop Page & Chat Door version"), std::string::npos)
        << "no caller output on the sysop's terminal";
    EXPECT_TRUE(door.term_restored());
}

INSTANTIATE_TEST_SUITE_P(
    Handles, LineHandle,
    ::testing::Values(HandleCase {"ConsoleInput", "/H0", "/H0: descriptor 0 is the sysop's terminal, not the caller's line"},
                      HandleCase {"ConsoleOutput", "/H1", "/H1: descriptor 1 is the sysop's terminal, not the caller's line"},
                      HandleCase {"Closed", "/H7", "/H7: descriptor 7 is not open"},
                      HandleCase {"Letters", "/Habc", "/Habc: not a descriptor number"},
                      HandleCase {"Overflow", "/H99999999999", "/H99999999999: not a descriptor number"}),
    [](const auto& info) { return std::string(info.param.name); });

// A /H descriptor that is open but can carry no caller (a file, a folder,
// /dev/null) would read as a hang-up at once: a start-up error that names
// the descriptor and what it is, never "Carrier Dropped".
struct KindCase {
    const char* name;
    const char* path; // in the scratch folder, or absolute
    const char* is;   // what the error says it is, before its path
};

class LineHandleKind : public ::testing::TestWithParam<KindCase> {};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.name; }

TEST_P(LineHandleKind, NotALineIsAStartErrorThatSaysWhatItIs)
{
    RIG_REQUIRE_PTY();
    const KindCase& k = GetParam();
    rig::TempDir dir;
    remote::write_setup(dir, Conn::socket, "");
    dir.write("not-a-line.txt", "some text\r\n");
    dir.write("a-folder/keep", "");
    std::string path = k.path;
    if (path[0] != '/') {
        char* real = realpath(dir.path(k.path).c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        path = real;
        std::free(real);
    }
    rig::DoorOptions o = rig::door_in(dir);
    o.args = {"/H3"};
    o.open_at = {{3, path}};
    o.env = {{"CORVCHAT_FAST", "1"}, {"CORVCHAT_SCREEN_DUMP", dir.path("screen.txt")}};
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(door.exit_code(), 1);
    const std::string what = k.path[0] == '/' ? std::string(k.is) : std::string(k.is) + ", " + path;
    const std::string message =
        "ERROR: /H3: descriptor 3 is " + what + ", not a caller's line (a terminal, a socket or a pipe)";
    // Shown as the console shows it, 80 columns a row, on stderr as well.
    EXPECT_NE(door.stderr_text().find(rig::console_rows(message)), std::string::npos) << door.stderr_text();
    rig::ScreenDump dump = rig::read_screen_dump(dir.path("screen.txt"));
    ASSERT_TRUE(dump.ok);
    EXPECT_NE(dump.text().find(rig::console_rows(message)), std::string::npos) << dump.text();
    EXPECT_FALSE(dump.contains(carrier_message)) << dump.text();
    EXPECT_TRUE(door.term_restored());
}

INSTANTIATE_TEST_SUITE_P(Kinds, LineHandleKind,
                         ::testing::Values(KindCase {"RegularFile", "not-a-line.txt", "a regular file"},
                                           KindCase {"Folder", "a-folder", "a directory"},
                                           KindCase {"DevNull", "/dev/null", "/dev/null"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- flags and settings after every way out -------------------------------

enum class Way { keys, hang_up, sigterm, sighup, sigint, fatal_file };

struct WayCase {
    const char* name;
    Way way;
};

class LineLeftAsFound : public ::testing::TestWithParam<WayCase> {};

void PrintTo(const WayCase& c, std::ostream* os) { *os << c.name; }

// stdin and stdout are one open file of the caller's pty: the door made the
// pty raw (and its own open file of it non-blocking), and whoever reads the
// line next must find it as the BBS handed it over.
TEST_P(LineLeftAsFound, FlagsAndSettingsComeBack)
{
    RIG_REQUIRE_PTY();
    const WayCase& w = GetParam();
    rig::TempDir dir;
    remote::write_setup(dir, Conn::pty, "");
    if (w.way == Way::fatal_file) dir.write("page.log/keep", "");
    rig::DoorOptions o = rig::door_in(dir);
    o.line = rig::Line::pty;
    o.keep_door_ends = true;
    o.env = {{"CORVCHAT_FAST", "1"}, {"CORVCHAT_SCREEN_DUMP", dir.path("screen.txt")}};
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();
    const int line = door.door_line_fd();
    ASSERT_GE(line, 0);
    // As handed over, read before the door ran, which may make it raw at once.
    const termios& line_start = door.line_settings_at_start();
    ASSERT_NE(line_start.c_lflag & ICANON, 0u) << "handed over cooked";
    const int line_flags = door.line_flags_at_start();
    const int term_flags = door.term_flags_at_start();
    ASSERT_TRUE(door.wait_caller("[ENTER] to continue", rig::deadline_ms()));
    termios taken {};
    ASSERT_EQ(tcgetattr(line, &taken), 0);
    ASSERT_EQ(taken.c_lflag & (ECHO | ICANON), 0u) << "taken by the door: raw";
    EXPECT_EQ(fcntl(line, F_GETFL), line_flags) << "the door moves bytes on an open file of its own";

    switch (w.way) {
    case Way::keys:
    case Way::fatal_file:
        door.caller_write("\r");
        ASSERT_TRUE(door.wait_caller("Enter a reason to chat :", rig::deadline_ms()));
        door.caller_write("a reason\r");
        if (w.way == Way::keys) {
            ASSERT_TRUE(door.wait_caller("Press any key to continue", rig::deadline_ms()));
            door.caller_write("x");
        }
        break;
    case Way::hang_up: door.hang_up(); break;
    case Way::sigterm: door.send_signal(SIGTERM); break;
    case Way::sighup: door.send_signal(SIGHUP); break;
    case Way::sigint: door.send_signal(SIGINT); break;
    }
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(door.exit_signal(), 0);

    EXPECT_EQ(fcntl(line, F_GETFL), line_flags) << "O_NONBLOCK left on the caller's line";
    EXPECT_EQ(fcntl(door.door_term_fd(), F_GETFL), term_flags) << "flags of the sysop's terminal";
    if (w.way != Way::hang_up) {
        termios now {};
        ASSERT_EQ(tcgetattr(line, &now), 0);
        EXPECT_EQ(now.c_lflag, line_start.c_lflag);
        EXPECT_EQ(now.c_iflag, line_start.c_iflag);
        EXPECT_EQ(now.c_oflag, line_start.c_oflag);
    }
    EXPECT_TRUE(door.term_restored());
}

INSTANTIATE_TEST_SUITE_P(Ways, LineLeftAsFound,
                         ::testing::Values(WayCase {"NormalEnd", Way::keys}, WayCase {"HangUp", Way::hang_up},
                                           WayCase {"Sigterm", Way::sigterm}, WayCase {"Sighup", Way::sighup},
                                           WayCase {"Sigint", Way::sigint}, WayCase {"FatalFileError", Way::fatal_file}),
                         [](const auto& info) { return std::string(info.param.name); });

// A door killed outright (SIGKILL) runs no end at all. The BBS's open files
// of the line stay as it handed them over all the same: blocking, so that
// the BBS (or the next door) reads and writes the line as before. (A
// terminal's raw mode is the pty's own, which a killed door cannot put
// back.)
class KilledDoor : public ::testing::TestWithParam<Conn> {};

TEST_P(KilledDoor, LeavesTheBbsOpenFilesOfTheLineBlocking)
{
    RIG_REQUIRE_PTY();
    const Conn c = GetParam();
    rig::TempDir dir;
    remote::write_setup(dir, c, "");
    rig::DoorOptions o = rig::door_in(dir);
    o.line = c == Conn::pty ? rig::Line::pty : c == Conn::pipes ? rig::Line::pipes : rig::Line::socket;
    o.keep_door_ends = true;
    o.env = {{"CORVCHAT_FAST", "1"}};
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();
    const int in = door.door_line_fd();
    const int out = door.door_line_out_fd();
    ASSERT_GE(in, 0);
    ASSERT_GE(out, 0);
    ASSERT_EQ(fcntl(in, F_GETFL) & O_NONBLOCK, 0) << "handed over blocking";
    ASSERT_EQ(fcntl(out, F_GETFL) & O_NONBLOCK, 0) << "handed over blocking";
    // Both ways in use: the credits out, Enter in, the page screen out.
    ASSERT_TRUE(door.wait_caller("[ENTER] to continue", rig::deadline_ms()));
    door.caller_write("\r");
    ASSERT_TRUE(door.wait_caller("Enter a reason to chat :", rig::deadline_ms()));

    door.send_signal(SIGKILL);
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    ASSERT_EQ(door.exit_signal(), SIGKILL);
    EXPECT_EQ(fcntl(in, F_GETFL) & O_NONBLOCK, 0) << "the line's input is left non-blocking";
    EXPECT_EQ(fcntl(out, F_GETFL) & O_NONBLOCK, 0) << "the line's output is left non-blocking";
}

INSTANTIATE_TEST_SUITE_P(Lines, KilledDoor, ::testing::Values(Conn::pty, Conn::pipes, Conn::socket),
                         [](const auto& info) { return std::string(remote::name(info.param)); });

} // namespace
