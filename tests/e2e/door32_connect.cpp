// The caller's line as today's BBSes give it: a DOOR32.SYS that names the
// telnet socket by its handle, and a TCP port the door connects to itself
// (/H<host>:<port>). Each runs to the page screen; a handle that cannot be
// the line and a refused port end the start with the reason.
#include "remote_rig.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

const char* carrier_message = "Carrier Dropped, returning to BBS.";
// The length is given because the third byte is zero: built from the bare literal, the string
// would end after two bytes.
const std::string will_binary("\xFF\xFB\x00", 3);

// door.ctl and the example screens.
void write_screens_and_ctl(const rig::TempDir& dir, const std::string& ctl)
{
    dir.write("door.ctl", ctl);
    for (const char* f : {"page.ANS", "page.ASC", "page", "notavail.ANS", "notavail.ASC", "notavail"})
        dir.copy_in(rig::source_path(std::string("examples/local/") + f), f);
}

std::string door32(const std::string& comm_type, const std::string& handle)
{
    return comm_type + "\r\n" + handle + "\r\n38400\r\nWeaver BBS 2.0\r\n17\r\nAnn Lee\r\nannie\r\n30\r\n60\r\n1\r\n2\r\n";
}

rig::DoorOptions options_in(const rig::TempDir& dir)
{
    rig::DoorOptions o = rig::door_in(dir);
    // The screen dump goes into the test's own folder and is read after the door has exited. It is
    // how the tests see the last message on the sysop's screen.
    o.env = {{"CORVCHAT_FAST", "1"}, {"CORVCHAT_SCREEN_DUMP", dir.path("screen.txt")}};
    return o;
}

// Telnet on (as comm type 2 says) or off (TELNET OFF): the first bytes ask
// for binary mode or are the door's own.
struct TelnetCase {
    const char* name;
    const char* ctl;
    // This has to agree with ctl: it decides how the received bytes are decoded and whether the
    // binary request must be there.
    bool telnet;
};

// GoogleTest finds this by its name and prints the case's name in a failure instead of the raw
// bytes of the struct.
void PrintTo(const TelnetCase& c, std::ostream* os) { *os << c.name; }
class Door32Telnet : public ::testing::TestWithParam<TelnetCase> {};

TEST_P(Door32Telnet, TheHandleIsTheLineThroughTheCreditsToThePage)
{
    RIG_REQUIRE_PTY();
    const TelnetCase& c = GetParam();
    rig::TempDir dir;
    write_screens_and_ctl(dir, c.ctl);
    rig::DoorOptions o = options_in(dir);
    o.line = rig::Line::socket;
    // The descriptor number must be the one written to DOOR32.SYS below. With add_handle_arg off
    // no /H is passed, so the drop file is the door's only source for it.
    o.handle_fd = 6;
    o.add_handle_arg = false;
    dir.write("DOOR32.SYS", door32("2", "6"));
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();
    // Evaluated anew at each call, since the caller's bytes keep growing while the test waits.
    auto received = [&] { return c.telnet ? remote::telnet_data(door.caller().bytes) : door.caller().bytes; };
    auto wait_received = [&](const std::string& text) {
        return door.wait_until([&] { return received().find(text) != std::string::npos; }, rig::deadline_ms(),
                               "\"" + text + "\" in what the caller received");
    };

    ASSERT_TRUE(wait_received("[ENTER] to continue")) << door.stderr_text();
    // Two truth values are compared, so one line serves both cases: the request must come first
    // with telnet on and must not with TELNET OFF. The wait above makes sure that bytes have
    // arrived.
    EXPECT_EQ(door.caller().bytes.substr(0, 3) == will_binary, c.telnet) << door.caller().bytes.substr(0, 12);
    door.caller_write("\r");
    ASSERT_TRUE(wait_received("Enter a reason to chat :")) << received();
    EXPECT_TRUE(door.wait_term_screen("ANN LEE", rig::deadline_ms())) << "the status line names the caller";

    // A dropped carrier is a normal end: exit code 0, with the message on the sysop's screen, as
    // the caller can no longer be reached.
    door.hang_up();
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(door.exit_code(), 0) << door.stderr_text();
    EXPECT_NE(rig::read_screen_dump(dir.path("screen.txt")).text().find(carrier_message), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Kinds, Door32Telnet,
                         ::testing::Values(TelnetCase {"TelnetOn", "BBSTYPE DOOR32\n", true},
                                           TelnetCase {"TelnetOff", "BBSTYPE DOOR32\nTELNET OFF\n", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A handle that is not open, or not of the kind its comm type needs (stdin
// is a pipe here): exit 1 with the handle and the reason named.
struct HandleCase {
    const char* name;
    const char* comm_type;
    const char* handle;
    const char* shown;
};

void PrintTo(const HandleCase& c, std::ostream* os) { *os << c.name; }
class Door32BadHandle : public ::testing::TestWithParam<HandleCase> {};

TEST_P(Door32BadHandle, EndsTheStartNamingIt)
{
    RIG_REQUIRE_PTY();
    const HandleCase& c = GetParam();
    rig::TempDir dir;
    write_screens_and_ctl(dir, "BBSTYPE DOOR32\n");
    dir.write("DOOR32.SYS", door32(c.comm_type, c.handle));
    rig::DoorOptions o = options_in(dir);
    // Pipes make descriptor 0 open but neither a socket nor a terminal, which the two cases with
    // handle 0 rely on.
    o.line = rig::Line::pipes;
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(door.exit_code(), 1);
    const rig::ScreenDump dump = rig::read_screen_dump(dir.path("screen.txt"));
    ASSERT_TRUE(dump.ok);
    // At most 70 characters are compared. The 52 of NotOpen are checked whole, while the text of
    // TelnetOnAPipe is cut after "as comm type", so a change to its end goes unnoticed here.
    EXPECT_NE(dump.text().find(std::string(c.shown).substr(0, 70)), std::string::npos) << dump.text();
    // The reason is for the sysop's screen and must not reach the caller.
    EXPECT_EQ(door.caller().bytes.find("ERROR"), std::string::npos) << door.caller().bytes;
}

// The two cases on handle 0 differ only in the comm type: type 2 takes nothing but a socket, while
// type 1 would take a terminal too, and the message has to say which was needed.
INSTANTIATE_TEST_SUITE_P(
    Handles, Door32BadHandle,
    ::testing::Values(
        HandleCase {"NotOpen", "2", "9", "ERROR: DOOR32.SYS handle 9: descriptor 9 is not open"},
        HandleCase {"TelnetOnAPipe", "2", "0",
                    "ERROR: DOOR32.SYS handle 0: descriptor 0 is not a socket, as comm type 2 (telnet) needs"},
        HandleCase {"SerialOnAPipe", "1", "0",
                    "ERROR: DOOR32.SYS handle 0: descriptor 0 is neither a terminal nor a socket, as comm type 1 "
                    "(serial) needs"},
        HandleCase {"NoNumber", "2", "five", "ERROR: DOOR32.SYS line 2: comm handle \"five\" is not a descriptor number"}),
    [](const auto& info) { return std::string(info.param.name); });

// A listening socket on 127.0.0.1 with a port of the system's choice.
struct Listener {
    int fd = -1;
    // Stays 0 when any step of the setup fails. A constructor cannot use ASSERT, so the tests
    // check for a port above 0 before they go on.
    int port = 0;
    Listener()
    {
        // Non-blocking, so that accept4 returns at once when nobody has called yet and the wait
        // can keep its deadline. Close-on-exec keeps the socket out of the door process.
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        // The address still has port 0 here, which asks the system for a free one. Only after bind
        // can getsockname tell which it was, and it comes in network byte order.
        if (bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd, 1) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~Listener()
    {
        if (fd >= 0) close(fd);
    }
};

TEST(ConnectOut, CallsTheTargetThroughTheCreditsToThePageAndEndsAtItsHangUp)
{
    RIG_REQUIRE_PTY();
    Listener listener;
    ASSERT_GT(listener.port, 0);
    rig::TempDir dir;
    write_screens_and_ctl(dir, "BBSTYPE DOORSYS\nTELNET\n");
    dir.copy_in(rig::source_path("examples/remote-doorsys/DOOR.SYS"), "DOOR.SYS");
    rig::DoorOptions o = options_in(dir);
    o.args = {"/H127.0.0.1:" + std::to_string(listener.port)};
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();

    int caller = -1;
    // accept4 gives -1 until the door has connected, so the condition is tried again. The
    // assignment inside it keeps the accepted descriptor for the rest of the test.
    ASSERT_TRUE(door.wait_until([&] { return (caller = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0; },
                                rig::deadline_ms()))
        << door.stderr_text();
    // Holds everything received, still undecoded, across both waits. The first three bytes can
    // then be checked as sent, and a telnet command split between two reads is whole when the data
    // is decoded again.
    std::string raw;
    auto wait_received = [&](const std::string& text) {
        return door.wait_until(
            [&] {
                char buf[4096];
                // Reads until nothing is waiting; the accepted socket is non-blocking, so the loop
                // ends with -1 instead of hanging.
                for (ssize_t n; (n = read(caller, buf, sizeof buf)) > 0;) raw.append(buf, static_cast<std::size_t>(n));
                return remote::telnet_data(raw).find(text) != std::string::npos;
            },
            rig::deadline_ms());
    };
    ASSERT_TRUE(wait_received("[ENTER] to continue")) << raw << door.stderr_text();
    EXPECT_EQ(raw.substr(0, 3), will_binary) << "TELNET applies to the connection";
    ASSERT_EQ(write(caller, "\r", 1), 1);
    ASSERT_TRUE(wait_received("Enter a reason to chat :")) << remote::telnet_data(raw);

    // The test itself holds the caller's end here, so closing it is the hang-up that
    // door.hang_up() makes in the handle tests.
    close(caller);
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(door.exit_code(), 0) << door.stderr_text();
    EXPECT_NE(rig::read_screen_dump(dir.path("screen.txt")).text().find(carrier_message), std::string::npos);
}

TEST(ConnectOut, ARefusedPortEndsTheStartWithTheReason)
{
    RIG_REQUIRE_PTY();
    // Declared outside the block because the number is needed after the Listener's destructor has
    // closed the socket at the closing brace.
    int port = 0;
    {
        Listener free_port; // bound, then closed: nobody listens there now
        port = free_port.port;
    }
    ASSERT_GT(port, 0);
    rig::TempDir dir;
    write_screens_and_ctl(dir, "BBSTYPE DOORSYS\n");
    dir.copy_in(rig::source_path("examples/remote-doorsys/DOOR.SYS"), "DOOR.SYS");
    rig::DoorOptions o = options_in(dir);
    o.args = {"/H127.0.0.1:" + std::to_string(port)};
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    // A line that never came up ends with 1, unlike a call that was cut off later, which ends with
    // 0.
    EXPECT_EQ(door.exit_code(), 1);
    const std::string shown = "ERROR: /H127.0.0.1:" + std::to_string(port) + ": cannot connect: Connection refused";
    const rig::ScreenDump dump = rig::read_screen_dump(dir.path("screen.txt"));
    ASSERT_TRUE(dump.ok);
    EXPECT_NE(dump.text().find(shown), std::string::npos) << dump.text();
}

} // namespace
