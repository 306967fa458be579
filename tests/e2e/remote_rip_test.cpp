// The RIP probe against a caller's terminal that answers it, echoes it, or
// answers in lower case. (What the sysop's console shows is checked on the
// probe itself, tests/comm/rip_probe_test.cpp.)
#include "remote_rig.h"

#include <chrono>
#include <csignal>

using remote::Call;
using remote::Conn;

namespace {

struct RipCase {
    const char* name;
    const char* answer;
    bool rip;
};

class RipProbe : public ::testing::TestWithParam<RipCase> {};

void PrintTo(const RipCase& c, std::ostream* os) { *os << c.name; }

TEST_P(RipProbe, AnswerDecidesTheGraphicsMode)
{
    RIG_REQUIRE_PTY();
    const RipCase& r = GetParam();
    rig::TempDir dir;
    Call call(dir, Conn::pty);
    rig::DoorProcess& door = *call.door;
    ASSERT_TRUE(door.started()) << door.start_error();
    ASSERT_TRUE(door.wait_caller("\x1B[!", rig::deadline_ms()));
    door.caller_write(r.answer);
    ASSERT_TRUE(door.wait_caller("[ENTER] to continue", rig::deadline_ms())) << door.stderr_text();
    door.send_signal(SIGTERM);
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(door.exit_code(), 0);

    // Only an ANSI caller (mode 3) gets the blue background; RIP is mode 5.
    const std::string after_probe = door.caller().bytes.substr(14);
    EXPECT_EQ(after_probe.rfind("\x1B[44m", 0) == 0, !r.rip) << ::testing::PrintToString(after_probe.substr(0, 20));
}

INSTANTIATE_TEST_SUITE_P(Answers, RipProbe,
                         ::testing::Values(RipCase {"RipTerminal", "RIPSCRIP015400", true},
                                           RipCase {"EchoOfTheQuery", "\x1B[!", false},
                                           RipCase {"LowerCase", "ripscrip015400", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// RIPCHECK OFF: nothing of the probe reaches the caller or the console, and
// the credits come without its 1.6 s (real waits here).
TEST(RipCheckOff, NoProbeAndTheCreditsAtOnce)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    remote::write_setup(dir, Conn::pty, "");
    dir.write("door.ctl", dir.read("door.ctl") + "RIPCHECK OFF\n");
    rig::DoorOptions o = rig::door_in(dir);
    o.line = rig::Line::pty;
    o.env = {{"CORVCHAT_SCREEN_DUMP", dir.path("screen.txt")}};
    const auto started = std::chrono::steady_clock::now();
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();
    ASSERT_TRUE(door.wait_caller("[ENTER] to continue", rig::deadline_ms())) << door.stderr_text();
    const auto took = std::chrono::steady_clock::now() - started;
    EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(took).count(), rig::deadline_ms(1200));
    const std::string& bytes = door.caller().bytes;
    EXPECT_EQ(bytes.find("\x1B[!"), std::string::npos);
    EXPECT_EQ(bytes.find("\x1B[0;30m"), std::string::npos) << "nor the probe's hidden line";
    EXPECT_EQ(bytes.rfind("\x1B[44m", 0), 0u) << "the blue background of an ANSI caller comes first";

    door.send_signal(SIGTERM);
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(door.exit_code(), 0);
    rig::ScreenDump local = rig::read_screen_dump(dir.path("screen.txt"));
    ASSERT_TRUE(local.ok);
    EXPECT_EQ(local.count("Checking for RIP"), 0) << local.text();
}

} // namespace
