// The inactivity limit of the door's own key waits, in virtual time: the
// warning and the end at their times for each wait, a key after the warning
// starting the limit again, and a chat that never ends for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "console/console.h"
#include "door/door.h"
#include "comm/comm.h"
#include "door/line.h"
#include "host/host.h"
#include "host/terminal.h"
#include "program/program.h"
#include "rig/temp_dir.h"
#include "rig/test_line.h"

namespace {

constexpr const char* warning = "Are you still there? The call ends in 30 seconds without a key.";

struct Ended {
    int code;
};

// What one run saw, in virtual milliseconds since its wait began.
struct Watch {
    TestLine line;
    std::string prompt;       // the wait began at the first wait after this was sent
    std::int64_t began = -1;
    std::int64_t inject_after = -1; // the caller types `inject` this long after the wait began
    std::string inject;
    std::vector<std::int64_t> warnings;
};
Watch* watch = nullptr;

std::int64_t since_began() { return host_now_ms() - watch->began; }

// The clock is virtual plus real: the real milliseconds between the door's
// start of the wait and the test's look at it (a loaded machine) may show a
// time as that much early.
constexpr std::int64_t real_slack = 20;

// At each of the door's waits.
void on_wait(int)
{
    Watch& w = *watch;
    const std::string& sent = w.line.sent();
    if (w.began < 0) {
        // Once the keys typed ahead are all taken.
        if (!comm_char_ready() && sent.find(w.prompt) != std::string::npos) w.began = host_now_ms();
        return;
    }
    std::size_t count = 0;
    for (std::size_t at = sent.find(warning); at != std::string::npos; at = sent.find(warning, at + 1)) ++count;
    while (w.warnings.size() < count) w.warnings.push_back(since_began());
    if (w.inject_after >= 0 && since_began() >= w.inject_after) {
        w.line.type(w.inject);
        w.inject_after = -1;
    }
}

[[noreturn]] void throw_end(int code) { throw Ended {code}; }

class Inactivity : public ::testing::Test {
protected:
    rig::TempDir dir; // page.log lands here
    std::string saved_cwd;

    void SetUp() override
    {
        saved_cwd = std::filesystem::current_path().string();
        std::filesystem::current_path(dir.path());
        door = DoorState {};
        door.ansi_enabled = true;
        door.graphics_mode = GraphicsMode::ansi;
        door.user_first_name = "ANN";
        door.user_last_name = "LEE";
        console_reset();
        console_window(1, 1, 80, 24);
        host_key_flush();
        host_set_fast_waits(true);
        host_set_fast_key_waits(true);
        // The caller types only at waits: virtual time passes in steps short
        // enough for its keys to land where each case puts them.
        host_set_fast_key_wait_step(100);
        host_set_exit_hook(throw_end);
    }
    void TearDown() override
    {
        watch = nullptr;
        host_set_fast_key_waits(false);
        host_set_fast_key_wait_step(0);
        host_set_exit_hook(nullptr);
        std::filesystem::current_path(saved_cwd);
    }

    // Runs step with the keys typed ahead; the exit code, or -1 when it returned.
    int run(Watch& w, void (*step)(), const std::string& keys)
    {
        watch = &w;
        w.line.open();
        w.line.type(keys);
        w.line.act_at_waits(on_wait);
        try {
            step();
        } catch (const Ended& e) {
            return e.code;
        }
        return -1;
    }
};

struct WaitCase {
    const char* name;
    void (*step)();
    std::string keys;   // typed ahead, to reach the wait
    std::string prompt; // the last thing sent before the wait
    std::int64_t inject_after; // a key this long into the wait (-1: none)
    std::vector<std::int64_t> warnings; // when each warning came
    std::int64_t end;   // when the call ended
};

void sysop_page_step() { sysop_page(); }

// A time slice is 100 virtual ms: each time is met within one.
const WaitCase wait_cases[] = {
    {"Credits", show_credits, "", "[ENTER] to continue", -1, {270000}, 300000},
    {"Reason", sysop_page_step, "", "Enter a reason to chat :", -1, {270000}, 300000},
    {"PressAnyKey", sysop_page_step, "ab\r", "Press any key to continue", -1, {270000}, 300000},
    {"NotAvailable", sysop_page_step, "abc\r", "Press any key to continue", -1, {270000}, 300000},
    // A note being typed ends as any wait does, and leaves nothing behind.
    {"NoteFirstLine", sysop_page_step, "abc\rL", "Leave a few words for the sysop", -1, {270000}, 300000},
    {"NoteThirdLine", sysop_page_step, "abc\rLone\rtwo\rxyz", "xyz", -1, {270000}, 300000},
    // The key after the warning is a new start: a second warning, a later end.
    {"ReasonKeyAfterWarning", sysop_page_step, "", "Enter a reason to chat :", 280000, {270000, 550000}, 580000},
};

TEST_F(Inactivity, WarnsThirtySecondsAheadThenEndsAsAHangUp)
{
    for (const WaitCase& c : wait_cases) {
        SCOPED_TRACE(c.name);
        console_reset();
        Watch w;
        w.prompt = c.prompt;
        w.inject_after = c.inject_after;
        w.inject = "x";
        EXPECT_EQ(run(w, c.step, c.keys), 0);
        ASSERT_GE(w.began, 0) << w.line.sent();
        const std::int64_t end = since_began();
        EXPECT_GE(end, c.end - real_slack);
        EXPECT_LE(end, c.end + 200);
        ASSERT_EQ(w.warnings.size(), c.warnings.size()) << w.line.sent();
        for (std::size_t i = 0; i < c.warnings.size(); ++i) {
            EXPECT_GE(w.warnings[i], c.warnings[i] - real_slack) << i;
            EXPECT_LE(w.warnings[i], c.warnings[i] + 200) << i;
        }
        EXPECT_NE(console_dump_text().find("Carrier Dropped, returning to BBS."), std::string::npos);
        EXPECT_NE(console_dump_text().find(warning), std::string::npos) << "the sysop sees the warning too";
        EXPECT_FALSE(std::filesystem::exists(dir.path("notes.log"))) << "no note from a call that ran out";
    }
}

TEST_F(Inactivity, LimitFromDoorCtlAndNoneAtZero)
{
    const struct {
        std::int32_t seconds;
        std::int64_t end; // -1: the key at 20 minutes ends the wait
        std::size_t warnings;
    } cases[] = {{600, 600000, 1}, {20, 20000, 0}, {0, -1, 0}};
    for (auto c : cases) {
        SCOPED_TRACE(c.seconds);
        console_reset();
        door.inactivity_seconds = c.seconds;
        Watch w;
        w.prompt = "[ENTER] to continue";
        w.inject_after = 1200000;
        w.inject = "\r";
        const int code = run(w, show_credits, "");
        if (c.end < 0) {
            EXPECT_EQ(code, -1) << "the key ended the wait";
            EXPECT_GE(since_began(), 1200000);
        } else {
            EXPECT_EQ(code, 0);
            EXPECT_GE(since_began(), c.end - real_slack);
            EXPECT_LE(since_began(), c.end + 200);
        }
        EXPECT_EQ(w.warnings.size(), c.warnings) << "a limit of 30 s or less has no warning";
    }
    door.inactivity_seconds = 300;
}

// The chat waits as long as it takes: the sysop is there.
TEST_F(Inactivity, ChatNeverEndsForIt)
{
    Watch w;
    w.prompt = "You are in live chat...";
    w.inject_after = 3600000;
    w.inject = "hi\x1b";
    EXPECT_EQ(run(w, live_chat, ""), -1);
    EXPECT_GE(since_began(), 3600000);
    EXPECT_TRUE(w.warnings.empty());
    EXPECT_NE(w.line.sent().find("hi"), std::string::npos);
}

} // namespace
