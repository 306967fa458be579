// A remote call through every kind of connection a Linux BBS hands over:
// the built-in driver on a device, the FOSSIL back end on stdin/stdout as a
// cooked pty or a pipe pair, on a socket by its number, and on a telnet
// socket. Then hang-ups at each kind of wait, and the BBS's signals.
#include "remote_rig.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

using remote::Call;
using remote::Conn;

namespace {

const std::string probe = std::string("\x1B[0;30m\r\n", 9) + "\x1B[!" + "\r\n";
const std::string blue_background = "\x1B[44m";
const std::string separator = std::string(9, ' ') + std::string(56, '\xC4') + "\r\n";
const std::string title = std::string(14, ' ') + "Corvantine Sysop Page & Chat Door version 1.0\r\n";
const std::string marker = "<\xFF>"; // a 0xFF in a display file
const char* carrier_message = "Carrier Dropped, returning to BBS.";

// Texts for the sysop alone; none may reach a caller.
const char* const sysop_only[] = {"Checking for RIP", "No Multiplexer Detected", "Press any key to chat.",
                                  "Corvantine Sysop Chat 1.0"};

std::string page_with_marker()
{
    std::string page = rig::read_file(rig::source_path("examples/local/page.ANS"));
    std::size_t end = page.find('\x1A');
    if (end != std::string::npos) page.resize(end);
    return page + marker + "\r\n";
}

// 1 MiB of ANSI art: output long enough to hang up in the middle of, or to
// fill the caller's pty.
std::string big_ansi() { return rig::generated_art(1u << 20); }

bool termios_cooked(int fd)
{
    termios t {};
    return tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
}

class RemoteCall : public ::testing::TestWithParam<Conn> {};

TEST_P(RemoteCall, CreditsPageAndEndWithTheLineStillUp)
{
    RIG_REQUIRE_PTY();
    Conn c = GetParam();
    rig::TempDir dir;
    Call call(dir, c);
    dir.write("page.ANS", page_with_marker());
    rig::DoorProcess& door = *call.door;
    ASSERT_TRUE(door.started()) << door.start_error();

    ASSERT_TRUE(call.wait_received("[ENTER] to continue", rig::deadline_ms())) << door.stderr_text();
    std::string got = call.received();
    EXPECT_EQ(got.substr(0, probe.size()), probe) << "the RIP probe comes first";
    EXPECT_EQ(got.substr(probe.size(), blue_background.size()), blue_background) << "then the blue background";
    EXPECT_NE(got.find("\x1B[2J\x1B[H\x1B[2J\x1B[H"), std::string::npos) << "each clear homes the cursor";
    EXPECT_NE(got.find(separator + "\x1B[0;36m\r\n\r\n" + title), std::string::npos) << "CP437 unchanged";
    if (c == Conn::telnet) {
        const std::string& raw = door.caller().bytes;
        EXPECT_EQ(raw.substr(0, 3), std::string("\xFF\xFB\x00", 3)) << "telnet: asks for binary first";
        EXPECT_EQ(raw.find('\xFF', 15), std::string::npos) << "asked once; no 0xFF in the credits";
    }

    // Telnet: a negotiation and CR NUL (one Enter) from a client outside
    // binary mode; everyone else presses Enter.
    door.caller_write(c == Conn::telnet ? std::string("\xFF\xFD\x18\r\0", 5) : std::string("\r"));
    ASSERT_TRUE(call.wait_received("Enter a reason to chat :", rig::deadline_ms())) << call.received();
    got = call.received();
    EXPECT_NE(got.find(marker), std::string::npos) << "0xFF reaches the caller as one 0xFF";
    if (c == Conn::telnet) {
        EXPECT_NE(door.caller().bytes.find("<\xFF\xFF>"), std::string::npos) << "doubled on the telnet line";
        EXPECT_NE(door.caller().bytes.find("\xFF\xFC\x18"), std::string::npos) << "DO TTYPE refused";
    } else {
        EXPECT_EQ(door.caller().bytes.find("<\xFF\xFF>"), std::string::npos) << "never doubled here";
    }

    // IAC IAC on telnet is one 0xFF, which the line input shows as "."; CR LF
    // is one Enter there, so the LF must not answer the next prompt.
    door.caller_write(c == Conn::telnet ? std::string("Need\xFF\xFF help\r\n") : std::string("Need\xFF help\r"));
    ASSERT_TRUE(call.wait_received("Press any key to continue", rig::deadline_ms())) << call.received();
    ASSERT_TRUE(door.wait_blocked(rig::deadline_ms())) << "still waiting for the key";
    EXPECT_FALSE(door.exited());
    EXPECT_TRUE(rig::wait_file_contains(dir.path("page.log"), "Need. help", rig::deadline_ms()))
        << dir.read("page.log");

    door.caller_write("x");
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(door.exit_code(), 0) << door.stderr_text();
    got = call.received();
    for (const char* text : sysop_only) EXPECT_EQ(got.find(text), std::string::npos) << text;

    // The line is left up: a pty has its settings back (the rig hands it
    // over cooked with echo on), a device keeps DTR (HUPCL never set).
    if (c == Conn::pty) {
        EXPECT_TRUE(termios_cooked(door.caller().read_fd));
    }
    if (c == Conn::device) {
        int fd = open(call.device->path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        termios t {};
        ASSERT_EQ(tcgetattr(fd, &t), 0);
        EXPECT_FALSE(t.c_cflag & HUPCL);
        close(fd);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryConnection, RemoteCall,
                         ::testing::Values(Conn::device, Conn::pty, Conn::pipes, Conn::socket, Conn::telnet),
                         [](const auto& info) { return std::string(remote::name(info.param)); });

// An xterm-style terminal keeps its cursor where it was at ESC [2J: the
// credits must still start at the top after a BBS banner left it lower.
TEST(RemoteScreen, CreditsStartAtTheTopAfterABanner)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    Call call(dir, Conn::pty);
    ASSERT_TRUE(call.door->started()) << call.door->start_error();
    rig::VtScreen& screen = call.door->caller().screen;
    for (int i = 0; i < 12; ++i) screen.feed("BBS banner line\r\n");
    ASSERT_TRUE(call.door->wait_caller_screen("[ENTER] to continue", rig::deadline_ms())) << screen.text();
    EXPECT_EQ(screen.find_row("Corvantine Sysop Page & Chat Door version 1.0"), 4) << screen.text();
    EXPECT_FALSE(screen.contains("BBS banner line")) << screen.text();
}

// A caller who went away: the credits wait warns once, then ends the call
// as a hang-up does (its minutes pass in virtual time here).
TEST(RemoteIdle, WarnedOnceThenEndedAsByAHangUp)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    remote::write_setup(dir, Conn::pty, "");
    rig::DoorOptions o = rig::door_in(dir);
    o.line = rig::Line::pty;
    o.env = {{"CORVCHAT_FAST", "1"}, {"CORVCHAT_FAST_KEYS", "1"}, {"CORVCHAT_SCREEN_DUMP", dir.path("screen.txt")}};
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms())) << door.caller().bytes;
    EXPECT_EQ(door.exit_code(), 0) << door.stderr_text();
    const std::string warning = "Are you still there? The call ends in 30 seconds without a key.";
    const std::string& bytes = door.caller().bytes;
    const std::size_t at = bytes.find(warning);
    ASSERT_NE(at, std::string::npos) << bytes;
    EXPECT_EQ(bytes.find(warning, at + 1), std::string::npos) << "warned once";
    EXPECT_LT(bytes.find("[ENTER] to continue"), at);
    rig::ScreenDump local = rig::read_screen_dump(dir.path("screen.txt"));
    ASSERT_TRUE(local.ok);
    EXPECT_EQ(local.count(carrier_message), 1) << local.text();
}

// Telnet negotiation is no key: a client that keeps negotiating (a
// keep-alive, say) while nobody types does not hold the node.
TEST(RemoteIdle, TelnetNegotiationIsNoActivity)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    remote::write_setup(dir, Conn::telnet, "");
    dir.write("door.ctl", dir.read("door.ctl") + "INACTIVITY 2\n");
    Call call(dir, Conn::telnet, false);
    rig::DoorProcess& door = *call.door;
    ASSERT_TRUE(door.started()) << door.start_error();
    ASSERT_TRUE(call.wait_received("[ENTER] to continue", rig::deadline_ms()));
    const long long credits = rig::now_ms();
    const std::string negotiation("\xFF\xF1\xFF\xFD\x18", 5); // IAC NOP, IAC DO TTYPE
    while (!door.exited() && rig::now_ms() - credits < 4 * rig::deadline_ms(2000)) {
        door.caller_write(negotiation);
        door.wait_until([&] { return door.exited(); }, 100);
    }
    ASSERT_TRUE(door.exited()) << "negotiation kept the call alive";
    std::printf("[ inactivity ] ended %lld ms after the credits\n", rig::now_ms() - credits);
    EXPECT_EQ(door.exit_code(), 0);
    rig::ScreenDump local = rig::read_screen_dump(dir.path("screen.txt"));
    ASSERT_TRUE(local.ok);
    EXPECT_EQ(local.count(carrier_message), 1) << local.text();
}

// A caller's key and Ctrl-K in one write (a paste, a telnet client that
// batches keys) stop a long page screen as the Ctrl-K alone would. The
// caller stops reading once the page begins, so the door waits for room on
// the line, part way through, when the keys come; what the caller then gets
// is what the socket's buffers held, not the rest of the screen.
TEST(RemoteDisplay, KeyThenCtrlKInOneWriteStopsALongPage)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    Call call(dir, Conn::socket);
    const std::size_t page_size = 4u << 20;
    dir.write("page.ANS", rig::generated_art(page_size));
    rig::DoorProcess& door = *call.door;
    ASSERT_TRUE(door.started()) << door.start_error();
    ASSERT_TRUE(call.wait_received("[ENTER] to continue", rig::deadline_ms()));
    const std::size_t before = call.received().size();
    door.caller().reading = false;
    door.caller_write("\r");
    ASSERT_TRUE(door.wait_blocked(rig::deadline_ms())) << "the door waits for room on the line";
    door.caller_write("a\x0b");
    door.caller().reading = true;
    ASSERT_TRUE(call.wait_received("Enter a reason to chat :", rig::deadline_ms(4 * 5000)));
    const std::size_t shown = call.received().size() - before;
    std::printf("[ stopped ] %zu bytes of the page reached the caller\n", shown);
    // The socket's buffers hold a few hundred kB at most.
    EXPECT_LT(shown, 1u << 20) << "of a page screen of " << page_size << " bytes";
}

enum class Point { credits, line_input, key_wait, long_output };

struct HangUpCase {
    Conn conn;
    Point at;
};

std::string case_name(const HangUpCase& h)
{
    const char* at[] = {"Credits", "LineInput", "KeyWait", "LongOutput"};
    return std::string(remote::name(h.conn)) + at[static_cast<int>(h.at)];
}

class HangUp : public ::testing::TestWithParam<HangUpCase> {};

void PrintTo(const HangUpCase& c, std::ostream* os) { *os << case_name(c); }

TEST_P(HangUp, EndsTheDoorWithTheCarrierMessage)
{
    RIG_REQUIRE_PTY();
    const HangUpCase& h = GetParam();
    rig::TempDir dir;
    Call call(dir, h.conn);
    if (h.at == Point::long_output) dir.write("page.ANS", big_ansi());
    rig::DoorProcess& door = *call.door;
    ASSERT_TRUE(door.started()) << door.start_error();
    ASSERT_TRUE(call.wait_received("[ENTER] to continue", rig::deadline_ms()));

    switch (h.at) {
    case Point::credits: ASSERT_TRUE(door.wait_blocked(rig::deadline_ms())); break;
    case Point::line_input:
        door.caller_write("\r");
        ASSERT_TRUE(call.wait_received("Enter a reason to chat :", rig::deadline_ms()));
        door.caller_write("half a reas");
        ASSERT_TRUE(call.wait_received("half a reas", rig::deadline_ms()));
        break;
    case Point::key_wait:
        door.caller_write("\r");
        ASSERT_TRUE(call.wait_received("Enter a reason to chat :", rig::deadline_ms()));
        door.caller_write("a reason\r");
        ASSERT_TRUE(call.wait_received("Press any key to continue", rig::deadline_ms()));
        break;
    case Point::long_output: {
        std::size_t before = call.received().size();
        door.caller_write("\r");
        ASSERT_TRUE(door.wait_until([&] { return call.received().size() > before + 200000; }, rig::deadline_ms(),
                                    "200000 more bytes of the display"));
        break;
    }
    }
    long long hung_up = rig::now_ms();
    call.hang_up();
    // A hang-up ends the door at once, mid-display too (a few ms where it is
    // measured): a door that lingers past a second, in a drain or in the
    // rest of the display, fails here rather than within the rig's 5 s.
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms(1000))) << "not ended a second after the hang-up";
    std::printf("[ hang-up ] %s: exit after %lld ms\n", case_name(h).c_str(), rig::now_ms() - hung_up);
    EXPECT_EQ(door.exit_code(), 0) << door.stderr_text();
    rig::ScreenDump dump = rig::read_screen_dump(dir.path("screen.txt"));
    ASSERT_TRUE(dump.ok);
    EXPECT_EQ(dump.count(carrier_message), 1) << dump.text();
}

std::vector<HangUpCase> hang_up_cases()
{
    std::vector<HangUpCase> cases;
    for (Conn c : {Conn::device, Conn::pty, Conn::pipes, Conn::socket, Conn::telnet})
        for (Point p : {Point::credits, Point::line_input, Point::key_wait, Point::long_output})
            cases.push_back({c, p});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryConnectionAndWait, HangUp, ::testing::ValuesIn(hang_up_cases()),
                         [](const auto& info) { return case_name(info.param); });

// The BBS ends a call by signal: SIGHUP (the modem hung up), SIGTERM (the
// node is being shut down), also while the caller has stopped reading and
// the door waits for room on the line.
struct SignalCase {
    const char* name;
    int sig;
    bool caller_stalled;
    const char* shown; // on the final screen, or nullptr
};

class BbsSignal : public ::testing::TestWithParam<SignalCase> {};

void PrintTo(const SignalCase& c, std::ostream* os) { *os << c.name; }

TEST_P(BbsSignal, EndsTheDoorAtOnceThroughTheExitChain)
{
    RIG_REQUIRE_PTY();
    const SignalCase& s = GetParam();
    rig::TempDir dir;
    Call call(dir, Conn::pty);
    if (s.caller_stalled) dir.write("page.ANS", big_ansi());
    rig::DoorProcess& door = *call.door;
    ASSERT_TRUE(door.started()) << door.start_error();
    ASSERT_TRUE(call.wait_received("[ENTER] to continue", rig::deadline_ms()));
    if (s.caller_stalled) {
        // Enter, then read no more: the pty fills and the door sleeps
        // waiting for room.
        door.caller_write("\r");
        int fd = door.caller().read_fd;
        std::string syscall_path = "/proc/" + std::to_string(door.pid()) + "/syscall";
        long long end = rig::now_ms() + rig::deadline_ms();
        bool stalled = false;
        while (!stalled && rig::now_ms() < end) {
            // Only the caller stalls: the sysop's terminal is read on, or
            // the door would block drawing on it instead.
            pollfd term {door.term().read_fd, POLLIN, 0};
            char scratch[4096];
            while (term.fd >= 0 && poll(&term, 1, 0) > 0 && (term.revents & POLLIN) &&
                   read(term.fd, scratch, sizeof scratch) > 0) {
            }
            int queued = 0;
            ioctl(fd, FIONREAD, &queued);
            long nr = std::strtol(rig::read_file(syscall_path).c_str(), nullptr, 10);
            stalled = queued > 1000 && nr == SYS_ppoll;
        }
        ASSERT_TRUE(stalled) << "last system call: " << rig::read_file(syscall_path);
    } else {
        ASSERT_TRUE(door.wait_blocked(rig::deadline_ms()));
    }
    long long sent = rig::now_ms();
    door.send_signal(s.sig);
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    std::printf("[ signal ] %s: exit after %lld ms\n", s.name, rig::now_ms() - sent);
    EXPECT_EQ(door.exit_code(), 0) << door.stderr_text();
    rig::ScreenDump dump = rig::read_screen_dump(dir.path("screen.txt"));
    ASSERT_TRUE(dump.ok) << "the exit chain ran";
    if (s.shown) {
        EXPECT_EQ(dump.count(s.shown), 1) << dump.text();
    }
    EXPECT_TRUE(termios_cooked(door.caller().read_fd)) << "the line's settings are back";
}

INSTANTIATE_TEST_SUITE_P(HangUpAndTerminate, BbsSignal,
                         ::testing::Values(SignalCase {"SighupAtKeyWait", SIGHUP, false, carrier_message},
                                           SignalCase {"SigtermAtKeyWait", SIGTERM, false, nullptr},
                                           SignalCase {"SighupWhileCallerStalls", SIGHUP, true, carrier_message},
                                           SignalCase {"SigtermWhileCallerStalls", SIGTERM, true, nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
