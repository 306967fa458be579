// Start-up errors as a BBS meets them: each names what failed and why, ends
// with exit code 1, never reaches the caller (here stderr is the caller's
// pty too, as under a pty launch), and is shown and rung before the pause.
#include "remote_rig.h"

#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <functional>

using remote::Conn;

namespace {

struct StartErrorCase {
    const char* name;
    std::function<void(const rig::TempDir&)> setup; // after the DOOR.SYS setup
    std::vector<std::string> args;
    const char* shown; // on the sysop's screen, from the start of a row
    // stdin/stdout are the caller's pty, or (for a device or a /H line,
    // where they would be the sysop's terminal) nothing.
    rig::Line line = rig::Line::pty;
};

void replace_line(const rig::TempDir& dir, const std::string& from, const std::string& to)
{
    std::string ctl = dir.read("door.ctl");
    std::size_t at = ctl.find(from);
    ASSERT_NE(at, std::string::npos) << ctl;
    ctl.replace(at, from.size(), to);
    dir.write("door.ctl", ctl);
}

class StartError : public ::testing::TestWithParam<StartErrorCase> {};
void PrintTo(const StartErrorCase& c, std::ostream* os) { *os << c.name; }

TEST_P(StartError, NamesTheCauseExitsOneAndNothingReachesTheCaller)
{
    RIG_REQUIRE_PTY();
    const StartErrorCase& c = GetParam();
    rig::TempDir dir;
    remote::write_setup(dir, Conn::pty, "");
    c.setup(dir);
    rig::DoorOptions o = rig::door_in(dir);
    o.line = c.line;
    o.stderr_on_line = true;
    o.args = c.args;
    o.env = {{"CORVCHAT_FAST", "1"}, {"CORVCHAT_SCREEN_DUMP", dir.path("screen.txt")}};
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(door.exit_code(), 1);

    rig::ScreenDump dump = rig::read_screen_dump(dir.path("screen.txt"));
    ASSERT_TRUE(dump.ok);
    std::string shown = c.shown;
    if (std::size_t at = shown.find("{dir}"); at != std::string::npos) shown.replace(at, 5, dir.path());
    // Long lines wrap on the 80-column console: the start of the line is
    // on one row.
    const std::string text = dump.text();
    EXPECT_NE(text.find(shown.substr(0, 60)), std::string::npos) << text;
    EXPECT_EQ(door.caller().bytes.find("ERROR"), std::string::npos) << "on the caller's line: " << door.caller().bytes;
    EXPECT_EQ(door.caller().bytes.find(shown.substr(7, 20)), std::string::npos) << door.caller().bytes;
    EXPECT_TRUE(door.term_restored());
    // The call log keeps the whole message, and the end after it.
    const std::string log = dir.read("corvchat.log");
    EXPECT_NE(log.find(" error: " + shown.substr(7)), std::string::npos) << log;
    EXPECT_NE(log.find(" end start-up error, exit code 1\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, StartError,
    ::testing::Values(
        StartErrorCase {"MissingDoorCtl", [](const rig::TempDir& d) { unlink(d.path("door.ctl").c_str()); }, {},
                        "ERROR: Cannot open configuration file {dir}/door.ctl: No such file or directory"},
        StartErrorCase {"BadBbsType", [](const rig::TempDir& d) { replace_line(d, "BBSTYPE DOORSYS", "BBSTYPE DOORSYS2"); },
                        {}, "ERROR: BBSTYPE DOORSYS2 is not a BBS kind (known: LOCAL, QUICK"},
        StartErrorCase {"MissingDropFile", [](const rig::TempDir& d) { unlink(d.path("DOOR.SYS").c_str()); }, {},
                        "ERROR: Cannot open drop file {dir}/DOOR.SYS: No such file or directory"},
        StartErrorCase {"MissingDevice",
                        [](const rig::TempDir& d) {
                            replace_line(d, "\nFOSSIL\n", "\nDEVICE1 /dev/ttyUSB-corvchat-missing\n");
                        },
                        {}, "ERROR: Cannot open COM1 (/dev/ttyUSB-corvchat-missing): No such file or directory",
                        rig::Line::none},
        StartErrorCase {"DeviceNotADevice",
                        [](const rig::TempDir& d) {
                            mkdir(d.path("ttyS9").c_str(), 0755);
                            replace_line(d, "\nFOSSIL\n", "\nDEVICE1 " + d.path("ttyS9") + "\n");
                        },
                        {}, "ERROR: Cannot open COM1 ({dir}/ttyS9): Is a directory", rig::Line::none},
        StartErrorCase {"ClosedHandle", [](const rig::TempDir&) {}, {"/H7"}, "ERROR: /H7: descriptor 7 is not open",
                        rig::Line::none}),
    [](const auto& info) { return std::string(info.param.name); });

// The error is seen (and rung) before the two-second pause, not after it:
// on stderr while no console is drawn, on the sysop's terminal once it is.
TEST(StartErrorTiming, ShownBeforeThePause)
{
    RIG_REQUIRE_PTY();
    for (const bool attached : {false, true}) {
        SCOPED_TRACE(attached ? "on the terminal" : "on stderr");
        rig::TempDir dir;
        remote::write_setup(dir, Conn::socket, "");
        if (attached)
            replace_line(dir, "\nFOSSIL\n", "\nDEVICE1 /dev/ttyUSB-corvchat-missing\n");
        else
            unlink(dir.path("DOOR.SYS").c_str());
        rig::DoorOptions o = rig::door_in(dir);
        rig::DoorProcess door(o);
        ASSERT_TRUE(door.started()) << door.start_error();
        auto shown = [&] {
            if (attached) return door.term().bytes.find('\a') != std::string::npos && door.term().screen.contains("ERROR:");
            const std::string err = door.stderr_text();
            return err.find("\a\a") != std::string::npos && err.find("ERROR: Cannot open drop file") != std::string::npos;
        };
        ASSERT_TRUE(door.wait_until(shown, rig::deadline_ms())) << door.stderr_text() << door.term().screen.text();
        const long long seen = rig::now_ms();
        ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
        const long long paused = rig::now_ms() - seen;
        std::printf("[ start error ] %s: shown %lld ms before the end\n", attached ? "terminal" : "stderr", paused);
        EXPECT_GT(paused, 1000) << "the pause came before the message";
        EXPECT_EQ(door.exit_code(), 1);
    }
}

// Ctrl-Break (SIGINT) during the pause after a start-up error: the pause is
// no key read and no console write, so it runs its whole 2000 ms, and
// nothing reads or writes after it: the door ends with the error's code 1.
TEST(StartErrorBreak, ThePauseGoesOnAndTheErrorsCodeStays)
{
    RIG_REQUIRE_PTY();
    for (const bool attached : {false, true}) {
        SCOPED_TRACE(attached ? "on the terminal" : "on stderr");
        rig::TempDir dir;
        remote::write_setup(dir, Conn::socket, "");
        if (attached)
            replace_line(dir, "\nFOSSIL\n", "\nDEVICE1 /dev/ttyUSB-corvchat-missing\n");
        else
            unlink(dir.path("DOOR.SYS").c_str());
        rig::DoorProcess door(rig::door_in(dir));
        ASSERT_TRUE(door.started()) << door.start_error();
        ASSERT_TRUE(door.wait_until([&] { return door.stderr_text().find("ERROR:") != std::string::npos ||
                                                 door.term().screen.contains("ERROR:"); },
                                    rig::deadline_ms()));
        ASSERT_TRUE(door.wait_blocked(rig::deadline_ms(), 0));
        const long naps = door.voluntary_switches();
        door.send_signal(SIGINT);
        // Woken by the signal, the door goes back to sleep in the same pause.
        const std::string syscall_file = "/proc/" + std::to_string(door.pid()) + "/syscall";
        EXPECT_TRUE(door.wait_until(
            [&] {
                const long nr = std::strtol(rig::read_file(syscall_file).c_str(), nullptr, 10);
                return nr == SYS_ppoll && door.voluntary_switches() > naps;
            },
            rig::deadline_ms(), "the door asleep again after the break"));
        ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
        EXPECT_EQ(door.exit_code(), 1);
        EXPECT_EQ(door.term().screen.text().find("^C"), std::string::npos) << door.term().screen.text();
        EXPECT_EQ(door.stderr_text().find("^C"), std::string::npos) << door.stderr_text();
    }
}

} // namespace
