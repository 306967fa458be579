// The files a test switch names (the tone log, the screen dump) are written
// as the logs are: whatever is in the path's place that is not a plain file
// of this user's is left exactly as it was.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "host/test_switch.h"
#include "rig/temp_dir.h"

namespace {

struct SwitchFileCase {
    const char* name;
    // Puts something at dir/"out"; "target" is what a followed link would reach.
    std::function<void(const rig::TempDir&)> setup;
    bool append;
    bool written;           // the bytes land at "out"
    const char* out_after;  // what "out" reads afterwards
};

class SwitchFile : public ::testing::TestWithParam<SwitchFileCase> {};
void PrintTo(const SwitchFileCase& c, std::ostream* os) { *os << c.name; }

TEST_P(SwitchFile, WrittenOnlyToAPlainFileOfThisUser)
{
    const SwitchFileCase& c = GetParam();
    rig::TempDir dir;
    dir.write("target", "someone's text\n");
    c.setup(dir);
    const TestSwitch which = c.append ? TestSwitch::tone_log : TestSwitch::screen_dump;
    const char* variable = c.append ? "CORVCHAT_TONE_LOG" : "CORVCHAT_SCREEN_DUMP";
    setenv(variable, dir.path("out").c_str(), 1);
    const int err = host_test_file_write(which, "440 100\n", c.append);
    unsetenv(variable);

    EXPECT_EQ(err == 0, c.written) << "errno " << err;
    EXPECT_EQ(dir.read("target"), "someone's text\n") << "a link was followed";
    struct stat st {};
    ASSERT_EQ(lstat(dir.path("out").c_str(), &st), 0);
    if (S_ISREG(st.st_mode)) {
        EXPECT_EQ(dir.read("out"), c.out_after);
    }
}

void link_to_target(const rig::TempDir& d) { ASSERT_EQ(symlink(d.path("target").c_str(), d.path("out").c_str()), 0); }
void fifo(const rig::TempDir& d) { ASSERT_EQ(mkfifo(d.path("out").c_str(), 0600), 0); }

INSTANTIATE_TEST_SUITE_P(
    Places, SwitchFile,
    ::testing::Values(
        SwitchFileCase {"DumpCreated", [](const rig::TempDir&) {}, false, true, "440 100\n"},
        SwitchFileCase {"DumpReplacesItsOwn", [](const rig::TempDir& d) { d.write("out", "an older, longer dump\n"); },
                        false, true, "440 100\n"},
        SwitchFileCase {"ToneLogAppends", [](const rig::TempDir& d) { d.write("out", "880 50\n"); }, true, true,
                        "880 50\n440 100\n"},
        SwitchFileCase {"DumpOverALink", link_to_target, false, false, ""},
        SwitchFileCase {"ToneLogOverALink", link_to_target, true, false, ""},
        // Opened without waiting for a reader, and never written.
        SwitchFileCase {"DumpOverAFifo", fifo, false, false, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Root can make a file another user owns: a dump path pointing there must
// not truncate it, although root could.
TEST(SwitchFileOwner, AnotherUsersFileIsNotTruncated)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs root to give a file to another user";
    rig::TempDir dir;
    dir.write("out", "nobody's text\n");
    ASSERT_EQ(chown(dir.path("out").c_str(), 65534, 65534), 0);
    setenv("CORVCHAT_SCREEN_DUMP", dir.path("out").c_str(), 1);
    EXPECT_NE(host_test_file_write(TestSwitch::screen_dump, "dump\n", false), 0);
    unsetenv("CORVCHAT_SCREEN_DUMP");
    EXPECT_EQ(dir.read("out"), "nobody's text\n");
}

} // namespace
