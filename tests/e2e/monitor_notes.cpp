// --monitor and the notes callers leave when nobody answers: a door's caller
// leaves one while a monitor runs, which counts it and rings; a monitor
// started after that door ended still counts it (the state file names the
// folder); N shows it, Esc marks it read, and a monitor started again shows
// none. A notes.log locked by another process is read later, and the
// monitor keeps drawing and quits meanwhile.
#include "attach_rig.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using attach_test::ServedCall;

TEST(MonitorNotes, ANoteCountedShownAndMarkedRead)
{
    RIG_REQUIRE_TMUX();
    rig::TempDir runtime, state;
    const std::vector<std::pair<std::string, std::string>> env {{"XDG_RUNTIME_DIR", runtime.path()},
                                                                {"XDG_STATE_HOME", state.path()}};
    const std::string state_file = state.path("corvchat/monitor-state");

    rig::TmuxSession first;
    ASSERT_TRUE(first.start({CORV_BINARY, "--monitor"}, runtime.path(), env));
    ASSERT_TRUE(first.wait_for_text("corvchat monitor", rig::deadline_ms())) << first.capture();
    const std::string rings = runtime.path("pane-bytes");
    ASSERT_TRUE(attach_test::pipe_pane_to(first, rings));

    ServedCall call;
    auto door_env = env;
    door_env.push_back({"CORVCHAT_FAST", "1"});
    door_env.push_back({"TZ", "UTC"});
    ASSERT_TRUE(call.start("", door_env));
    ASSERT_TRUE(call.to_reason());
    char* real = realpath(call.dir.path().c_str(), nullptr);
    ASSERT_NE(real, nullptr);
    const std::string folder = real;
    std::free(real);
    ASSERT_TRUE(first.wait_for_text("reason", rig::deadline_ms())) << first.capture();
    // The folder is remembered as soon as the door is heard of.
    ASSERT_TRUE(rig::wait_file_contains(state_file, " " + folder, rig::deadline_ms()));
    struct stat st {};
    ASSERT_EQ(stat(state_file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(first.screen().contains("unread")) << first.capture();

    std::size_t at = call.mark();
    call.door->caller_write("Need help\r");
    ASSERT_TRUE(call.caller_gets("or L to leave the sysop a note", at));
    at = call.mark();
    call.door->caller_write("L");
    ASSERT_TRUE(call.caller_gets("Leave a few words for the sysop", at));
    call.door->caller_write("Printer on fire\r\r");
    ASSERT_TRUE(call.door->wait_exit(rig::deadline_ms()));

    ASSERT_TRUE(first.wait_for_text("1 unread note", rig::deadline_ms())) << first.capture();
    EXPECT_TRUE(first.screen().contains("N reads them")) << first.capture();
    EXPECT_TRUE(rig::wait_file_contains(rings, "\a", rig::deadline_ms())) << "no ring for the note";
    first.send_text("q");
    ASSERT_TRUE(first.wait_exit(rig::deadline_ms())) << first.capture();

    // The door has ended; its folder's note still counts.
    rig::TmuxSession second;
    ASSERT_TRUE(second.start({CORV_BINARY, "--monitor"}, runtime.path(), env));
    ASSERT_TRUE(second.wait_for_text("1 unread note", rig::deadline_ms())) << second.capture();
    second.send_text("N");
    ASSERT_TRUE(second.wait_for_text("> Printer on fire", rig::deadline_ms())) << second.capture();
    {
        const rig::VtScreen s = second.screen();
        EXPECT_TRUE(s.contains("reason: Need help")) << second.capture();
        EXPECT_NE(s.find_row("node 1 ANN LEE"), 0) << second.capture();
        EXPECT_NE(s.find_row("in " + folder), 0) << second.capture();
    }
    second.send_keys({"Escape"});
    ASSERT_TRUE(second.wait_for_text("No door serves its console here now", rig::deadline_ms())) << second.capture();
    EXPECT_FALSE(second.screen().contains("unread note")) << second.capture();
    second.send_text("q");
    ASSERT_TRUE(second.wait_exit(rig::deadline_ms())) << second.capture();
    EXPECT_EQ(second.exit_code(), 0);

    rig::TmuxSession third;
    ASSERT_TRUE(third.start({CORV_BINARY, "--monitor"}, runtime.path(), env));
    ASSERT_TRUE(third.wait_for_text("No door serves its console here now", rig::deadline_ms())) << third.capture();
    EXPECT_FALSE(third.screen().contains("unread note")) << third.capture();
    third.send_text("q");
    ASSERT_TRUE(third.wait_exit(rig::deadline_ms())) << third.capture();
}

} // namespace

namespace {

// A notes.log that another process keeps locked (anyone who may read it may
// lock it) holds the monitor up nowhere: it draws, quits on q or SIGTERM,
// and counts the note once the lock is gone.
TEST(MonitorNotes, ALockedNotesFileIsReadLaterAndNothingWaits)
{
    RIG_REQUIRE_TMUX();
    for (const bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "SIGTERM" : "q");
        rig::TempDir runtime, state, door_folder;
        const std::vector<std::pair<std::string, std::string>> env {{"XDG_RUNTIME_DIR", runtime.path()},
                                                                    {"XDG_STATE_HOME", state.path()}};
        char* real = realpath(door_folder.path().c_str(), nullptr);
        ASSERT_NE(real, nullptr);
        const std::string folder = real;
        std::free(real);
        door_folder.write("notes.log", "1996-01-01T12:03:00+00:00 node 1 ANN LEE\n  reason: Need help\n  > hi\n\n");
        // The monitor knows the folder from its state: nothing read of it yet.
        state.write("corvchat/monitor-state", "0 0 " + folder + "\n");
        const int held = open(door_folder.path("notes.log").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);

        rig::TmuxSession monitor;
        ASSERT_TRUE(monitor.start({CORV_BINARY, "--monitor"}, runtime.path(), env));
        ASSERT_TRUE(monitor.wait_for_text("corvchat monitor", rig::deadline_ms())) << monitor.capture();
        EXPECT_FALSE(monitor.screen().contains("unread note")) << monitor.capture();
        ASSERT_EQ(flock(held, LOCK_UN), 0);
        ASSERT_TRUE(monitor.wait_for_text("1 unread note", rig::deadline_ms())) << monitor.capture();

        // Locked again: it still quits at once.
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        if (by_signal)
            kill(monitor.program_pid(), SIGTERM);
        else
            monitor.send_text("q");
        ASSERT_TRUE(monitor.wait_exit(rig::deadline_ms())) << monitor.capture();
        EXPECT_EQ(monitor.exit_code(), 0);
        close(held);
    }
}

} // namespace
