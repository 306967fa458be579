// The RIP probe against a caller's terminal that answers it, echoes it, or
// answers in lower case. (What the sysop's console shows is checked on the
// probe itself, tests/comm/rip_probe_test.cpp.)
#include "remote_rig.h"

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

} // namespace
