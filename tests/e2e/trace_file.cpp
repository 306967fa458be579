// TRACE in door.ctl, in a whole remote call: the start-up's decisions, the
// caller's keys as hex and text, the end's cause, the file's mode; and a
// symbolic link in the trace's place refused with a warning while the call
// goes on.
#include "attach_rig.h"
#include "remote_rig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <vector>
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

// One line of the trace: "<pid> <ms> <topic, a column of 8> <text>".
struct Record {
    std::string topic;
    std::string text;
};

bool all_digits(const std::string& s) { return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos; }

// The trace's lines as records; a line not of that form is a record with
// the topic "?", so that a test names it.
std::vector<Record> records_of(const std::string& trace)
{
    std::vector<Record> out;
    for (std::size_t at = 0; at < trace.size();) {
        std::size_t end = trace.find('\n', at);
        if (end == std::string::npos) end = trace.size();
        const std::string line = trace.substr(at, end - at);
        at = end + 1;
        const std::size_t pid_end = line.find(' ');
        const std::size_t ms_from = line.find_first_not_of(' ', pid_end);
        const std::size_t ms_end = line.find(' ', ms_from);
        if (pid_end == std::string::npos || ms_from == std::string::npos || ms_end == std::string::npos ||
            !all_digits(line.substr(0, pid_end)) || !all_digits(line.substr(ms_from, ms_end - ms_from)) ||
            line.size() < ms_end + 10) {
            out.push_back({"?", line});
            continue;
        }
        std::string topic = line.substr(ms_end + 1, 8);
        topic.erase(topic.find_last_not_of(' ') + 1);
        out.push_back({topic, line.substr(ms_end + 10)});
    }
    return out;
}

// A record of this topic whose text starts with text (or, with anywhere,
// holds it).
bool has(const std::vector<Record>& records, std::string_view topic, std::string_view text, bool anywhere = false)
{
    for (const Record& r : records)
        if (r.topic == topic && (anywhere ? r.text.find(text) != std::string::npos : r.text.rfind(text, 0) == 0))
            return true;
    return false;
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
    const std::vector<Record> r = records_of(trace);
    EXPECT_FALSE(has(r, "?", "")) << "every line a record:\n" << trace;
    EXPECT_TRUE(has(r, "trace", "trace begins ")) << trace;
    EXPECT_TRUE(has(r, "trace", " UTC (local ", true)) << trace;
    EXPECT_TRUE(has(r, "start", "folder " + call.dir.path())) << trace;
    EXPECT_TRUE(has(r, "dropfile", "read " + call.dir.path("DOOR.SYS"))) << trace;
    EXPECT_TRUE(has(r, "line", "descriptor stdin/stdout: FOSSIL with neither /H nor DEVICE1")) << trace;
    EXPECT_TRUE(has(r, "start", "stdin: a pty, /dev/pts/")) << trace;
    EXPECT_TRUE(has(r, "console", "drawn on /dev/tty (stdin/stdout are the caller's line)")) << trace;
    const std::string padding(15 * 3, ' ');
    EXPECT_TRUE(has(r, "in", "0d " + padding + " |.|")) << "Enter as hex and text:\n" << trace;
    EXPECT_TRUE(has(r, "in", "5a " + padding + " |Z|")) << "the key as hex and text:\n" << trace;
    EXPECT_TRUE(has(r, "out", "1b 5b ")) << "what the caller was sent:\n" << trace;
    EXPECT_TRUE(has(r, "call", "end hang-up, exit code 0")) << trace;
    EXPECT_TRUE(has(r, "exit", "exit code 0")) << trace;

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
