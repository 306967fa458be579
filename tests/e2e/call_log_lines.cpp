// The call log and the chat transcript as a whole program writes them: the
// lines of a whole call, the end line of every way a call ends (and the
// error before it for a door that did not start), and fifty doors at once.
#include "remote_rig.h"

#include <unistd.h>

#include <csignal>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

using remote::Conn;

namespace {

// Every line of a log as "node N event", after checking that it is whole:
// an ISO 8601 stamp with the zone's offset, " node ", digits, one event.
std::vector<std::string> log_events(const std::string& bytes, std::string& broken)
{
    // Faults are handed back in broken, not asserted here. A later fault overwrites an earlier
    // one, so it names the last broken line, and the caller expects it to be empty.
    std::vector<std::string> events;
    if (!bytes.empty() && bytes.back() != '\n') broken = "no newline at the end";
    std::istringstream in(bytes);
    std::string line;
    // A 9 stands for any digit and the + for either sign of the zone's offset; the other
    // characters must match exactly.
    const std::string shape = "9999-99-99T99:99:99+99:99 node ";
    while (std::getline(in, line)) {
        // Longer than the shape, not equal to it, so that something follows "node ". What follows
        // is left to the callers, which compare it with the events they expect.
        bool whole = line.size() > shape.size();
        for (std::size_t i = 0; whole && i < shape.size(); ++i) {
            const char c = line[i];
            if (shape[i] == '9') whole = c >= '0' && c <= '9';
            else if (shape[i] == '+') whole = c == '+' || c == '-';
            else whole = c == shape[i];
        }
        if (!whole) {
            broken = line;
            continue;
        }
        // The last five characters of the shape are "node ", so "1996-01-01T12:03:00+01:00 node 1
        // end normal" is kept as "node 1 end normal".
        events.push_back(line.substr(shape.size() - 5)); // from "node "
    }
    return events;
}

// '#' in the pattern stands for one or more digits (seconds, lengths).
bool like(std::string_view pattern, std::string_view text)
{
    // t is the place in text, moved on by every match. With "#:#" against "0:07" the first # takes
    // "0", the colon matches itself, and the second # takes "07".
    std::size_t t = 0;
    for (std::size_t p = 0; p < pattern.size(); ++p) {
        if (pattern[p] == '#') {
            const std::size_t from = t;
            while (t < text.size() && text[t] >= '0' && text[t] <= '9') ++t;
            // A # that met no digit fails, so an empty number in the log is not accepted.
            if (t == from) return false;
        } else if (t >= text.size() || text[t++] != pattern[p]) {
            return false;
        }
    }
    // Text left over after the pattern is a mismatch too: the whole event has to fit, not just its
    // beginning.
    return t == text.size();
}

// Compares a log with the expected events, line for line and in order. The count has to agree as
// well, so a second end line or a missing event fails even when the other lines are right.
void expect_events(const rig::TempDir& dir, const std::string& name, std::vector<std::string> expected)
{
    std::string broken;
    const std::vector<std::string> events = log_events(dir.read(name), broken);
    EXPECT_EQ(broken, "") << name;
    std::string all;
    for (const std::string& e : events) all += "  " + e + "\n";
    // An assertion, since the loop below indexes both lists by one counter. It leaves this
    // function, not the test that called it; the message shows all events.
    ASSERT_EQ(events.size(), expected.size()) << name << ":\n" << all;
    for (std::size_t i = 0; i < events.size(); ++i) {
        std::string want = expected[i];
        // The scratch folder's name is known only at run time, so the constant tables write {dir}
        // for it. One {dir} in each expected line is replaced.
        if (std::size_t at = want.find("{dir}"); at != std::string::npos) want.replace(at, 5, dir.path());
        EXPECT_TRUE(like(want, events[i])) << name << " line " << i + 1 << ": " << events[i] << "\n  wanted " << want;
    }
}

// A remote ANSI caller (the example DOOR.SYS, Ann Lee) on a pty, the sysop
// at a terminal, waits in virtual time.
struct RemoteCall {
    // Declared before door, so the door object is destroyed first and the folder it works in after
    // it.
    rig::TempDir dir;
    std::unique_ptr<rig::DoorProcess> door;

    bool start(std::string_view extra_ctl = {}, std::vector<std::string> env_extra = {})
    {
        remote::write_setup(dir, Conn::pty, "");
        // Has to follow write_setup, whose door.ctl is read back and extended here.
        dir.write("door.ctl", dir.read("door.ctl") + std::string(extra_ctl));
        rig::DoorOptions o = rig::door_in(dir);
        o.line = rig::Line::pty;
        // The fixed clock makes the date and time in page.log predictable; the tests compare that
        // line exactly.
        o.env = {{"CORVCHAT_CLOCK", "1996-01-01 12:03:00"}, {"CORVCHAT_FAST", "1"}};
        // Each name in env_extra is a switch, set to "1".
        for (const std::string& e : env_extra) o.env.emplace_back(e, "1");
        door = std::make_unique<rig::DoorProcess>(o);
        return door->started();
    }
    bool caller_gets(std::string_view text, std::size_t from)
    {
        return door->wait_until([&] { return door->caller().since(from).find(text) != std::string::npos; },
                                rig::deadline_ms(), "\"" + std::string(text) + "\" for the caller");
    }
    // Typed on one side, then waited for until its echo reached the caller.
    bool type(bool by_caller, std::string_view keys, std::string_view echo)
    {
        // The mark is taken before the keys are sent. Taken after, a quick echo could already lie
        // before it and the wait would run out.
        const std::size_t at = door->caller().bytes.size();
        if (by_caller) door->caller_write(keys);
        else door->term_write(keys);
        return caller_gets(echo, at);
    }
    // Past the credits and the reason; the sysop's Enter and first chat key.
    bool into_chat()
    {
        if (!caller_gets("[ENTER] to continue", 0)) return false;
        if (!type(true, "\r", "Enter a reason to chat :")) return false;
        if (!type(true, "Need help", "Need help")) return false;
        // The caller's reason still lacks its Enter. The sysop gives it from the terminal, and the
        // H after it answers the page and becomes the first letter of the chat.
        return type(false, "\rH", "You are in live chat...");
    }
};

// Shared by the whole-call test and the remote cases of the table, which all use the same caller
// on a pty.
const std::string remote_start = "node 1 start caller \"ANN LEE\", descriptor stdin/stdout, graphics ansi";

TEST(CallLog, WholeCallAndItsTranscript)
{
    RIG_REQUIRE_PTY();
    RemoteCall call;
    ASSERT_TRUE(call.start("CHATLOG chat.txt\n"));
    ASSERT_TRUE(call.into_chat()) << call.door->caller().bytes;
    // Together with the H from into_chat this makes the "Hi" expected in the transcript.
    ASSERT_TRUE(call.type(false, "i\r", "i"));
    // é is 82h in code page 437; the sysop's answer joins the caller's row.
    ASSERT_TRUE(call.type(true, "caf\x82 ok ", "ok "));
    ASSERT_TRUE(call.type(false, "yes\r", "yes"));
    // The chat's word wrap ends a row, the unfinished word going down.
    ASSERT_TRUE(call.type(true, std::string(70, 'w') + " wrapped\r", "ped"));
    // No Enter follows: the row is still open when the chat ends, and the transcript must hold it
    // all the same.
    ASSERT_TRUE(call.type(true, "bye", "bye"));
    call.door->term_write("\x1b");
    // The logs are read after the exit, when the door can add nothing more to them.
    ASSERT_TRUE(call.door->wait_exit(rig::deadline_ms()));
    EXPECT_EQ(call.door->exit_code(), 0) << call.door->stderr_text();

    expect_events(call.dir, "corvchat.log",
                  {remote_start, "node 1 page reason \"Need help\"", "node 1 page answered after # s",
                   "node 1 chat ended after #:# by sysop ESC", "node 1 end normal, exit code 0"});
    // A row shared by both speakers gives one line for each, without the space the caller typed
    // last. The 82h byte comes out as the UTF-8 pair C3 A9, and the wrapped word gets a line of
    // its own.
    expect_events(call.dir, "chat.txt",
                  {"node 1 sysop: Hi", "node 1 caller: caf\xC3\xA9 ok", "node 1 sysop: yes",
                   "node 1 caller: " + std::string(70, 'w'), "node 1 caller: wrapped", "node 1 caller: bye"});
    // page.log keeps its own lines, beside the call log.
    EXPECT_EQ(call.dir.read("page.log"), "1/1/1996 12:3 ANN LEE Need help\r\n");
}

// What the test does once the door runs. "reason" stops after the page reason is entered, while
// "keys" goes on through the unanswered page to the normal end; "none" leaves the door to end by
// itself.
enum class Act { none, keys, reason, sigterm, sigint, sighup, hang_up_in_chat, sigterm_in_chat, caller_esc };

// The table fills these fields by position, so their order matters. log and env come last with
// defaults, and a case names them only where it differs.
struct EndCase {
    const char* name;
    bool remote;
    Act act;
    // May be null. It runs once the standard files are there, so it can remove or extend them.
    std::function<void(const rig::TempDir&)> setup; // after the call's files
    std::vector<std::string> args;
    std::vector<std::string> events;
    const char* log = "corvchat.log";
    std::vector<std::string> env = {};
};

class CallEnd : public ::testing::TestWithParam<EndCase> {};
// googletest finds this by the argument's type and prints the case's name in its messages instead
// of the raw bytes of the struct.
void PrintTo(const EndCase& c, std::ostream* os) { *os << c.name; }

const std::string local_start = "node 1 start caller \"LOCAL\", local, graphics ansi";

// Runs one row of the table: prepares the folder, starts the door, brings about the end that act
// names, and compares the log once the door has exited.
TEST_P(CallEnd, EndLineOnceAfterItsEvents)
{
    RIG_REQUIRE_PTY();
    const EndCase& c = GetParam();
    // Its start() is passed by, since the setup differs from case to case. The door is still
    // stored in it because into_chat and type work through call.door.
    RemoteCall call;
    rig::TempDir& dir = call.dir;
    rig::DoorOptions o = rig::door_in(dir);
    // A local case with Act::none takes neither branch and gets no door.ctl, which is what
    // MissingDoorCtl is about.
    if (c.remote) {
        remote::write_setup(dir, Conn::pty, "");
        o.line = rig::Line::pty;
    } else if (c.act != Act::none) {
        rig::write_local_setup(dir);
    }
    if (c.setup) c.setup(dir);
    o.args = c.args;
    // No clock is set here: the log's stamps are checked for their shape, not their value.
    o.env = {{"CORVCHAT_FAST", "1"}};
    for (const std::string& e : c.env) o.env.emplace_back(e, "1");
    call.door = std::make_unique<rig::DoorProcess>(o);
    rig::DoorProcess& door = *call.door;
    ASSERT_TRUE(door.started()) << door.start_error();

    auto at = [&](const char* text) { return door.wait_term_screen(text, rig::deadline_ms()); };
    switch (c.act) {
    case Act::none: break;
    case Act::keys:
    case Act::reason:
        ASSERT_TRUE(at("[ENTER] to continue"));
        door.term_write("x");
        ASSERT_TRUE(at("Enter a reason to chat :"));
        door.term_write("abc\r");
        // FatalFileError stops here. Its page.log is a folder, so the door is expected to fail on
        // writing the reason and never reach the next prompt.
        if (c.act == Act::reason) break;
        ASSERT_TRUE(at("Press any key to continue"));
        door.term_write("x");
        break;
    case Act::sigterm:
    case Act::sigint:
    case Act::sighup:
        // Waiting for the credits makes sure the signal meets a running call, with its start line
        // due in the log, and not a door still starting.
        ASSERT_TRUE(at("[ENTER] to continue"));
        door.send_signal(c.act == Act::sigterm ? SIGTERM : c.act == Act::sigint ? SIGINT : SIGHUP);
        break;
    case Act::hang_up_in_chat:
    case Act::caller_esc:
        // into_chat needs a caller on the line, so these two acts belong to remote cases.
        ASSERT_TRUE(call.into_chat()) << door.caller().bytes;
        ASSERT_TRUE(call.type(true, "so long", "so long"));
        if (c.act == Act::caller_esc) door.caller_write("\x1b");
        else door.hang_up();
        break;
    case Act::sigterm_in_chat:
        ASSERT_TRUE(at("[ENTER] to continue"));
        door.term_write("x");
        ASSERT_TRUE(at("Enter a reason to chat :"));
        // One terminal plays both parts in a local call: Enter ends the reason, and the H behind
        // it answers the page.
        door.term_write("abc\rH");
        ASSERT_TRUE(at("You are in live chat..."));
        door.send_signal(SIGTERM);
        break;
    }
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms())) << door.term().screen.text();
    expect_events(dir, c.log, c.events);
}

// The node is left out because the cases put it in front: "node 3 " where /N3 was given, "node 0 "
// where no node is known.
const std::string drop_missing = "error: Cannot open drop file {dir}/DOOR.SYS: No such file or directory";

// Each row reads name, remote, act, setup, args, events, then log and env where needed. The name
// also becomes the test's name through the last argument, so it has to be unique and made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Ways, CallEnd,
    ::testing::Values(
        EndCase {"Normal", false, Act::keys, nullptr, {},
                 {local_start, "node 1 page reason \"abc\"", "node 1 page not answered",
                  "node 1 end normal, exit code 0"}},
        EndCase {"Terminate", false, Act::sigterm, nullptr, {}, {local_start, "node 1 end SIGTERM, exit code 0"}},
        EndCase {"CtrlBreak", false, Act::sigint, nullptr, {},
                 {local_start, "node 1 end Ctrl-Break (SIGINT), exit code 255"}},
        EndCase {"HangUp", false, Act::sighup, nullptr, {}, {local_start, "node 1 end hang-up, exit code 0"}},
        EndCase {"TerminateInChat", false, Act::sigterm_in_chat, nullptr, {},
                 {local_start, "node 1 page reason \"abc\"", "node 1 page answered after # s",
                  "node 1 chat ended after #:# by SIGTERM", "node 1 end SIGTERM, exit code 0"}},
        EndCase {"CallerHangsUpInChat", true, Act::hang_up_in_chat, nullptr, {},
                 {remote_start, "node 1 page reason \"Need help\"", "node 1 page answered after # s",
                  "node 1 chat ended after #:# by caller hang-up", "node 1 end hang-up, exit code 0"}},
        EndCase {"CallerEscInChat", true, Act::caller_esc, nullptr, {},
                 {remote_start, "node 1 page reason \"Need help\"", "node 1 page answered after # s",
                  "node 1 chat ended after #:# by caller ESC", "node 1 end normal, exit code 0"}},
        // The limit passes in virtual time at the credits' key wait.
        EndCase {"Inactivity", true, Act::none, nullptr, {},
                 {remote_start, "node 1 end inactivity timeout, exit code 0"}, "corvchat.log", {"CORVCHAT_FAST_KEYS"}},
        EndCase {"FatalFileError", false, Act::reason, [](const rig::TempDir& d) { d.write("page.log/keep", ""); }, {},
                 {local_start, "node 1 end fatal error 21 (page.log: Is a directory), exit code 21"}},
        // No door.ctl: the default name, and no node known yet.
        EndCase {"MissingDoorCtl", false, Act::none, nullptr, {},
                 {"node 0 error: Cannot open configuration file {dir}/door.ctl: No such file or directory",
                  "node 0 end start-up error, exit code 1"}},
        EndCase {"MissingDropFileNodeFromParameter", true, Act::none,
                 [](const rig::TempDir& d) { unlink(d.path("DOOR.SYS").c_str()); }, {"/N3"},
                 {"node 3 " + drop_missing, "node 3 end start-up error, exit code 1"}},
        EndCase {"MissingDropFileNodeUnknown", true, Act::none,
                 [](const rig::TempDir& d) { unlink(d.path("DOOR.SYS").c_str()); }, {},
                 {"node 0 " + drop_missing, "node 0 end start-up error, exit code 1"}},
        EndCase {"LogFileNamed", false, Act::sigterm,
                 [](const rig::TempDir& d) { d.write("door.ctl", d.read("door.ctl") + "LOGFILE calls.txt\n"); }, {},
                 {local_start, "node 1 end SIGTERM, exit code 0"}, "calls.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

// A call log that cannot be written (here a folder) never ends or disturbs
// the call: the sysop is warned once, at the first failure, and the call
// runs to its normal end with page.log written as ever.
TEST(CallLog, UnwritableLogWarnsOnceAndTheCallGoesOn)
{
    RIG_REQUIRE_PTY();
    RemoteCall call;
    // A file inside "calls" makes that name a folder, so opening it as the log fails with "Is a
    // directory".
    call.dir.write("calls/keep", "");
    // No terminal: the sysop's warnings reach stderr.
    remote::write_setup(call.dir, Conn::pty, "");
    call.dir.write("door.ctl", call.dir.read("door.ctl") + "LOGFILE calls\n");
    rig::DoorOptions o = rig::door_in(call.dir);
    o.line = rig::Line::pty;
    o.terminal = false;
    o.env = {{"CORVCHAT_FAST", "1"}, {"CORVCHAT_CLOCK", "1996-01-01 12:03:00"}};
    call.door = std::make_unique<rig::DoorProcess>(o);
    rig::DoorProcess& door = *call.door;
    ASSERT_TRUE(door.started()) << door.start_error();
    ASSERT_TRUE(call.caller_gets("[ENTER] to continue", 0));
    ASSERT_TRUE(call.type(true, "\r", "Enter a reason to chat :"));
    // With no terminal there is no sysop to answer, so the page runs out and the caller gets the
    // closing prompt.
    ASSERT_TRUE(call.type(true, "Need help\r", "Press any key to continue"));
    door.caller_write("x");
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(door.exit_code(), 0);
    EXPECT_EQ(call.dir.read("page.log"), "1/1/1996 12:3 ANN LEE Need help\r\n");
    const std::string warning = "Call log calls not written: Is a directory";
    const std::string err = door.stderr_text();
    const std::size_t first = err.find(warning);
    EXPECT_NE(first, std::string::npos) << err;
    // The second search starts one character past the first hit. If there was no hit, npos + 1
    // wraps to 0 and this search finds nothing either, so just the check above fails.
    EXPECT_EQ(err.find(warning, first + 1), std::string::npos) << "warned more than once:\n" << err;
}

// Fifty doors failing at once into one call log: every line whole, each
// door's error and end once, in its order.
TEST(CallLog, FiftyDoorsAtOnceLeaveWholeLines)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    remote::write_setup(dir, Conn::pty, "");
    // The long name makes each error line well over 200 bytes, so that lines mixed by simultaneous
    // writers would show.
    const std::string far_folder = "/corvchat-missing/" + std::string(200, 'f');
    constexpr int doors = 50;
    std::vector<std::unique_ptr<rig::DoorProcess>> running;
    // All doors are started before any is waited for, so that their writes to the one log can
    // overlap.
    for (int n = 1; n <= doors; ++n) {
        rig::DoorOptions o = rig::door_in(dir);
        o.terminal = false;
        o.args = {"/N" + std::to_string(n), "/P" + far_folder};
        o.env = {{"CORVCHAT_FAST", "1"}};
        running.push_back(std::make_unique<rig::DoorProcess>(o));
        ASSERT_TRUE(running.back()->started()) << running.back()->start_error();
    }
    for (auto& door : running) ASSERT_TRUE(door->wait_exit(rig::deadline_ms()));

    std::string broken;
    const std::vector<std::string> events = log_events(dir.read("corvchat.log"), broken);
    // Cut to 200 characters to keep a failure message readable; an empty string stays empty.
    EXPECT_EQ(broken.substr(0, 200), "");
    ASSERT_EQ(events.size(), 2u * doors);
    // Counts the lines of each node, indexed by node number; one longer than doors because nodes
    // start at 1.
    std::vector<int> seen(doors + 1, 0);
    for (const std::string& e : events) {
        // Skips "node " and reads up to the next space: "node 17 error: ..." gives 17. The range
        // is checked before n indexes seen.
        const int n = std::atoi(e.c_str() + 5);
        ASSERT_TRUE(n >= 1 && n <= doors) << e.substr(0, 200);
        const std::string node = "node " + std::to_string(n) + " ";
        // Doors may follow each other in any order, but within one node the first line has to be
        // the error and the next the end.
        const std::string want = seen[n] == 0 ? node + "error: Cannot open drop file " + far_folder + "/DOOR.SYS: No such file or directory"
                                              : node + "end start-up error, exit code 1";
        EXPECT_EQ(e, want);
        ++seen[n];
    }
    // The total of 100 alone would not notice one door with three lines and another with one.
    for (int n = 1; n <= doors; ++n) EXPECT_EQ(seen[n], 2) << "node " << n;
}

} // namespace
