// TRACE in door.ctl, in a whole remote call: the start-up's decisions, the
// caller's keys as hex and text, the end's cause, the file's mode; and a
// symbolic link in the trace's place refused with a warning while the call
// goes on.
#include "attach_rig.h"
#include "remote_rig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <regex>
#include <string>

namespace {

struct TracedCall {
    rig::TempDir dir;
    std::unique_ptr<rig::DoorProcess> door;

    // The example DOOR.SYS caller on a pty through FOSSIL on stdin/stdout.
    bool start(std::string_view trace_line = "TRACE trace.log")
    {
        remote::write_setup(dir, remote::Conn::pty, "");
        dir.write("door.ctl", dir.read("door.ctl") + std::string(trace_line) + "\r\n");
        rig::DoorOptions o = rig::door_in(dir);
        o.line = rig::Line::pty;
        o.env = {{"CORVCHAT_FAST", "1"}};
        door = std::make_unique<rig::DoorProcess>(o);
        return door->started();
    }
    bool caller_gets(std::string_view text)
    {
        return door->wait_caller(std::string(text), rig::deadline_ms());
    }
};

bool has_line(const std::string& text, const std::string& pattern)
{
    return std::regex_search(text, std::regex(pattern, std::regex::multiline));
}

TEST(Trace, RecordsTheDecisionsTheCallersKeysAndTheEnd)
{
    RIG_REQUIRE_PTY();
    TracedCall call;
    ASSERT_TRUE(call.start()) << call.door->start_error();
    ASSERT_TRUE(call.caller_gets("[ENTER] to continue")) << call.door->caller().bytes;
    call.door->caller_write("\r");
    ASSERT_TRUE(call.caller_gets("Enter a reason to chat :")) << call.door->caller().bytes;
    call.door->caller_write("Z");
    ASSERT_TRUE(call.caller_gets("Z"));
    call.door->hang_up();
    ASSERT_TRUE(call.door->wait_exit(rig::deadline_ms()));

    const std::string trace = call.dir.read("trace.log");
    const std::string pid = "^[0-9]+ +[0-9]+ ";
    EXPECT_TRUE(has_line(trace, pid + "trace +trace begins [0-9-]+ [0-9:]+ UTC")) << trace;
    EXPECT_TRUE(has_line(trace, pid + "dropfile +read /.*/DOOR\\.SYS$")) << trace;
    EXPECT_TRUE(has_line(trace, pid + "line +descriptor stdin/stdout: FOSSIL with neither /H nor DEVICE1")) << trace;
    EXPECT_TRUE(has_line(trace, pid + "start +stdin: a pty, /dev/pts/[0-9]+")) << trace;
    EXPECT_TRUE(has_line(trace, pid + "console +drawn on /dev/tty \\(stdin/stdout are the caller's line\\)")) << trace;
    EXPECT_TRUE(has_line(trace, pid + "in +0d {46} \\|\\.\\|$")) << "Enter as hex and text:\n" << trace;
    EXPECT_TRUE(has_line(trace, pid + "in +5a {46} \\|Z\\|$")) << "the key as hex and text:\n" << trace;
    EXPECT_TRUE(has_line(trace, pid + "out +([0-9a-f]{2} ){16} \\|.{16}\\|$")) << trace;
    EXPECT_TRUE(has_line(trace, pid + "start +folder /.*[^.]$")) << trace;
    EXPECT_TRUE(has_line(trace, pid + "call +end hang-up, exit code 0$")) << trace;
    EXPECT_TRUE(has_line(trace, pid + "exit +exit code 0$")) << trace;

    struct stat st {};
    ASSERT_EQ(stat(call.dir.path("trace.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// A call as a BBS starts it, with no terminal of its own: why no console is
// drawn, and a console client attaching and leaving.
TEST(Trace, ConsoleClientsComingAndGoing)
{
    RIG_REQUIRE_PTY();
    attach_test::ServedCall call;
    ASSERT_TRUE(call.start("TRACE trace.log\n")) << call.door->start_error();
    ASSERT_TRUE(call.at_credits()) << call.caller().bytes;
    const std::string path = call.dir.path("trace.log");
    const int fd = attach_test::raw_client(call.socket_path());
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(rig::wait_file_contains(path, " console  a client attached; 1 attached\n", rig::deadline_ms()))
        << call.dir.read("trace.log");
    close(fd);
    EXPECT_TRUE(rig::wait_file_contains(path, " console  a client left; 0 attached\n", rig::deadline_ms()))
        << call.dir.read("trace.log");
    call.door->hang_up();
    ASSERT_TRUE(call.door->wait_exit(rig::deadline_ms()));
    const std::string trace = call.dir.read("trace.log");
    EXPECT_NE(trace.find(" console  none drawn: /dev/tty is the caller's line; attach to answer\n"), std::string::npos)
        << trace;
    EXPECT_NE(trace.find(" console  served for attach and monitor in "), std::string::npos) << trace;
}

// A link in the trace's place could make the door append the caller's
// bytes to any file the door's user may write: it is refused, the sysop is
// warned, and the call goes on untraced.
TEST(Trace, SymbolicLinkRefusedWithAWarningAndTheCallGoesOn)
{
    RIG_REQUIRE_PTY();
    TracedCall call;
    call.dir.write("target.log", "kept\n");
    ASSERT_EQ(symlink(call.dir.path("target.log").c_str(), call.dir.path("trace.log").c_str()), 0);
    ASSERT_TRUE(call.start()) << call.door->start_error();
    ASSERT_TRUE(call.caller_gets("[ENTER] to continue")) << call.door->caller().bytes;
    call.door->hang_up();
    ASSERT_TRUE(call.door->wait_exit(rig::deadline_ms()));
    EXPECT_EQ(call.door->exit_code(), 0);
    EXPECT_EQ(call.dir.read("target.log"), "kept\n");
    EXPECT_NE(call.dir.read("corvchat.log").find("warning: TRACE trace.log not written: it is a symbolic link"),
              std::string::npos)
        << call.dir.read("corvchat.log");
}

} // namespace
