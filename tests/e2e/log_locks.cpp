// A log that another process keeps locked (any user who may read a log can
// take a shared lock on it): the door waits a bounded time, still ends at
// once on a hang-up or SIGTERM during the wait, and goes on past the wait
// with the line not written and the sysop told, the file as it was. And a
// chat transcript that cannot be written never puts its warning into the
// chat on the sysop's screen.
#include "remote_rig.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <string>

namespace {

// Where the call is when it writes the log.
enum class Reach { start, page, note, chat };
// What happens while the door waits for the lock; none: the wait runs out.
enum class Stop { hang_up, sigterm, none };

struct LockCase {
    const char* name;
    const char* log;
    Reach reach;
    Stop stop;
    // What tells the sysop that the line was not written: in corvchat.log,
    // or (for the call log itself) on stderr, the sysop's with no terminal.
    std::string mark;
};
void PrintTo(const LockCase& c, std::ostream* os) { *os << c.name; }

const std::string earlier = "an earlier line, kept as it was\n";

// The example DOOR.SYS caller on a pty, the sysop at a terminal; waits in
// virtual time, so the page's nine seconds pass at once.
struct LockedCall {
    rig::TempDir dir;
    std::unique_ptr<rig::DoorProcess> door;
    int held = -1;

    ~LockedCall()
    {
        if (held >= 0) close(held);
    }
    // A reader's lock: shared, on a read-only descriptor.
    bool lock(const char* log)
    {
        dir.write(log, earlier);
        held = open(dir.path(log).c_str(), O_RDONLY | O_CLOEXEC);
        return held >= 0 && flock(held, LOCK_SH) == 0;
    }
    // terminal off: the sysop's warnings reach stderr.
    bool start(bool terminal = true)
    {
        remote::write_setup(dir, remote::Conn::pty, "");
        dir.write("door.ctl", dir.read("door.ctl") + "RIPCHECK OFF\r\nCHATLOG chat.txt\r\n");
        rig::DoorOptions o = rig::door_in(dir);
        o.line = rig::Line::pty;
        o.terminal = terminal;
        o.env = {{"CORVCHAT_FAST", "1"}, {"CORVCHAT_CLOCK", "1996-01-01 12:03:00"}, {"TZ", "UTC"}};
        door = std::make_unique<rig::DoorProcess>(o);
        return door->started();
    }
    bool caller_sees(std::string_view text) { return door->wait_caller_screen(text, rig::deadline_ms()); }
    bool sysop_sees(std::string_view text) { return door->wait_term_screen(text, rig::deadline_ms()); }
    // Up to the moment the door appends to the log of that point.
    bool reach(Reach r)
    {
        if (r == Reach::start) return true;
        if (!caller_sees("[ENTER] to continue")) return false;
        door->caller_write("\r");
        if (!caller_sees("Enter a reason to chat :")) return false;
        if (r == Reach::chat) {
            // The sysop's Enter ends the reason, the key after it is waiting
            // when the page begins: the chat starts at once.
            door->caller_write("Need help");
            if (!caller_sees("Need help")) return false;
            door->term_write("\rH");
            if (!caller_sees("You are in live chat")) return false;
            door->term_write("ello\r"); // the row ends: its transcript line
            return true;
        }
        door->caller_write("Need help\r");
        if (r == Reach::page) return true;
        if (!caller_sees("or L to leave the sysop a note")) return false;
        door->caller_write("L");
        if (!caller_sees("Leave a few words for the sysop")) return false;
        door->caller_write("one\rtwo\rthree\r"); // the third line ends the note
        return true;
    }
    // The door has the log open: it is in the append, waiting for the lock.
    bool holds_open(const char* log)
    {
        const std::string fds = "/proc/" + std::to_string(door->pid()) + "/fd";
        const std::string want = dir.path(log);
        return door->wait_until(
            [&] {
                std::error_code ec;
                for (const auto& e : std::filesystem::directory_iterator(fds, ec)) {
                    std::error_code link_ec;
                    if (std::filesystem::read_symlink(e.path(), link_ec).string() == want) return true;
                }
                return false;
            },
            rig::deadline_ms(), std::string("the door holding ") + log + " open");
    }
    std::string call_log() const { return dir.exists("corvchat.log") ? dir.read("corvchat.log") : std::string(); }
};

class LockedLog : public ::testing::TestWithParam<LockCase> {};

TEST_P(LockedLog, TheCallEndsOrGoesOnWithTheLineNotWritten)
{
    RIG_REQUIRE_PTY();
    const LockCase& c = GetParam();
    LockedCall call;
    ASSERT_TRUE(call.lock(c.log));
    const bool call_log_itself = std::string(c.log) == "corvchat.log";
    ASSERT_TRUE(call.start(!call_log_itself)) << call.door->start_error();
    ASSERT_TRUE(call.reach(c.reach)) << call.door->caller().screen.text();
    ASSERT_TRUE(call.holds_open(c.log));

    rig::DoorProcess& door = *call.door;
    switch (c.stop) {
    case Stop::hang_up: door.hang_up(); break;
    case Stop::sigterm: door.send_signal(SIGTERM); break;
    case Stop::none:
        // Past the wait the call goes on: the page runs, the chat echoes.
        if (c.reach == Reach::chat) {
            // Typed while the door waits: kept, and shown once it goes on.
            door.term_write("more");
            ASSERT_TRUE(call.caller_sees("more")) << door.caller().screen.text();
            door.term_write("\x1b");
        } else {
            ASSERT_TRUE(call.caller_sees("Press any key to continue")) << door.caller().screen.text();
            door.caller_write("x");
        }
        break;
    }
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms(15000))) << door.caller().screen.text();
    EXPECT_EQ(door.exit_code(), 0);
    EXPECT_EQ(call.dir.read(c.log), earlier) << "nothing written, nothing half written";
    const char* end = c.stop == Stop::hang_up ? "end hang-up, exit code 0"
                      : c.stop == Stop::sigterm ? "end SIGTERM, exit code 0"
                                                : "end normal, exit code 0";
    if (call_log_itself) {
        EXPECT_NE(door.stderr_text().find(c.mark), std::string::npos) << door.stderr_text();
    } else {
        const std::string log = call.call_log();
        EXPECT_EQ(rig::count_of(log, c.mark), 1) << log;
        EXPECT_NE(log.find(end), std::string::npos) << log;
    }
}

// The reason a stop during the wait gives, apart from the wait's running out.
const std::string ending = ": the door was ending while it waited for its lock";
const std::string held = ": another process held its lock for 2 s";

const LockCase lock_cases[] = {
    {"CallLogHangUp", "corvchat.log", Reach::start, Stop::hang_up, "Call log corvchat.log not written" + ending},
    {"CallLogSigterm", "corvchat.log", Reach::start, Stop::sigterm, "Call log corvchat.log not written" + ending},
    {"PageLogHangUp", "page.log", Reach::page, Stop::hang_up, "warning: page.log not written" + ending},
    {"PageLogSigterm", "page.log", Reach::page, Stop::sigterm, "warning: page.log not written" + ending},
    {"PageLogWaitRunsOut", "page.log", Reach::page, Stop::none, "warning: page.log not written" + held},
    {"NotesHangUp", "notes.log", Reach::note, Stop::hang_up, "note lost: notes.log" + ending},
    {"NotesSigterm", "notes.log", Reach::note, Stop::sigterm, "note lost: notes.log" + ending},
    {"ChatLogHangUp", "chat.txt", Reach::chat, Stop::hang_up, "warning: Chat transcript chat.txt not written" + ending},
    {"ChatLogSigterm", "chat.txt", Reach::chat, Stop::sigterm, "warning: Chat transcript chat.txt not written" + ending},
    {"ChatLogWaitRunsOut", "chat.txt", Reach::chat, Stop::none, "warning: Chat transcript chat.txt not written" + held},
};
INSTANTIATE_TEST_SUITE_P(Logs, LockedLog, ::testing::ValuesIn(lock_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The transcript's warning goes to the records, never into the chat on the
// sysop's screen, where it would land in the middle of a row being typed.
TEST(ChatLogWarning, StaysOutOfTheChat)
{
    RIG_REQUIRE_PTY();
    LockedCall call;
    call.dir.write("chat.txt/keep", ""); // a folder: no transcript can be written
    ASSERT_TRUE(call.start()) << call.door->start_error();
    ASSERT_TRUE(call.reach(Reach::chat)) << call.door->caller().screen.text();
    rig::DoorProcess& door = *call.door;
    door.term_write("and more");
    ASSERT_TRUE(call.sysop_sees("and more"));
    door.term_write("\x1b");
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(door.term().screen.text().find("not written"), std::string::npos) << door.term().screen.text();
    const std::string log = call.call_log();
    EXPECT_EQ(rig::count_of(log, "warning: Chat transcript chat.txt not written: Is a directory"), 1) << log;
}

} // namespace
