// `corvchat --check` started the way a BBS starts the door: on a pty as
// stdin/stdout, with a socket as /H5, with a pty named as DEVICE1, and for a
// local call. The summary says which connection a start would serve and
// where the sysop's console would be, while the field=value lines stay what
// they were; the device is not opened.
#include "remote_rig.h"

#include <stdlib.h>
#include <termios.h>

#include <filesystem>
#include <sstream>
#include <vector>

namespace {

// What reached the end holding the door's stdout, CR LF read as LF; `code`
// is 1 where a start here would fail.
std::string report(rig::DoorProcess& door, rig::Endpoint& out, int code = 0)
{
    // The wait comes before the bytes are read, so a report still being printed is not compared
    // half done. EXPECT is used because an ASSERT macro needs a function returning void; after a
    // failure the text so far still goes back and the caller's checks run on it.
    EXPECT_TRUE(door.wait_exit(rig::deadline_ms())) << door.stderr_text();
    EXPECT_EQ(door.exit_code(), code) << door.stderr_text();
    std::string text;
    // Every CR is dropped, not only one before an LF, so "a\r\nb" becomes "a\nb" and a lone CR
    // disappears without failing anything.
    for (char c : out.bytes)
        if (c != '\r') text += c;
    return text;
}

// Takes the master end and gives the path of the slave, which is the name the door sees. The
// descriptor must be a pty master, since ptsname returns null for others and a std::string cannot
// be built from null. The copy matters too: ptsname may reuse its buffer at the next call.
std::string pty_name(int master) { return ptsname(master); }

// The summary lines come first, each "# "; every other line is a field.
void expect_summary_then_fields(const std::string& text)
{
    std::istringstream in(text);
    // Set by the first field line and never cleared, which is how the order is checked: "# a",
    // "x=1", "# b" fails at the third line.
    bool in_fields = false;
    int fields = 0;
    for (std::string line; std::getline(in, line);) {
        // With position 0, rfind can match only at the start of the line. The indented lines such
        // as "#   stdin: ..." pass as well, since they also begin with "# ".
        const bool summary = line.rfind("# ", 0) == 0;
        if (!summary) {
            in_fields = true;
            ++fields;
            // An empty line or stray message counts as a field here and fails for want of a '='.
            EXPECT_NE(line.find('='), std::string::npos) << line;
        }
        EXPECT_FALSE(summary && in_fields) << "after the fields: " << line;
    }
    // A floor and not an exact count, so new fields need no change here, while an empty or cut-off
    // report, which the loop alone would accept, still fails.
    EXPECT_GT(fields, 50);
}

// Each given line must be somewhere in the text as a whole line. Order is not checked and extra
// lines are allowed, so a test names only the lines its own setup decides.
void expect_lines(const std::string& text, const std::vector<std::string>& lines)
{
    // The line breaks put around both sides force a whole-line match: "telnet=1" is not found in
    // "telnet=10", and the added leading break lets the very first line match. The last line must
    // end in a line break to be found.
    for (const std::string& line : lines)
        EXPECT_NE(("\n" + text).find("\n" + line + "\n"), std::string::npos) << line << "\n" << text;
}

// The fixture of an example folder: the same field lines as --check printed
// before the summary was there.
void expect_fixture(const std::string& text, const char* folder)
{
    // The folder name picks the fixture: "local" reads
    // tests/dropfile/fixtures/examples-local.expected.
    std::istringstream want(rig::read_file(rig::source_path(std::string("tests/dropfile/fixtures/examples-") +
                                                            folder + ".expected")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(want, line);) lines.push_back(line);
    // With few or no lines read, expect_lines would pass having compared almost nothing. A failure
    // here leaves only this helper; the calling test goes on.
    ASSERT_GT(lines.size(), 10u);
    expect_lines(text, lines);
}

// Works on a copy, so a test may delete or change files without touching the example in the source
// tree. The iterator does not descend, so an example's files are expected directly in its folder.
void copy_example(const rig::TempDir& dir, const char* folder)
{
    for (const auto& entry : std::filesystem::directory_iterator(rig::source_path(std::string("examples/") + folder)))
        dir.copy_in(entry.path().string(), entry.path().filename().string());
}

// The common start of these tests, which then set the line, device or terminal on the result
// before the door is made. A test that needs another parameter assigns args anew and has to repeat
// --check, as the /H1 test does.
rig::DoorOptions check_in(const rig::TempDir& dir)
{
    rig::DoorOptions o = rig::door_in(dir);
    o.args = {"--check"};
    // A fixed clock keeps whatever the door derives from the time the same on each run, so it can
    // be compared with fixed text.
    o.env = {{"CORVCHAT_CLOCK", "1996-01-01 12:03:00"}};
    return o;
}

// Compared with the whole of stderr, so one more warning from the door fails the test.
const char* const remote_fields_stderr = "Opening \"DOOR.SYS\".\n";

TEST(CheckSummary, PtyAsStdinStdoutWithTheSysopsTerminalAsControllingTerminal)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    copy_example(dir, "remote-doorsys");
    rig::DoorOptions o = check_in(dir);
    o.line = rig::Line::pty;
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();
    // With a pty as the line, the door's stdout is the caller's end, so the report is read there
    // and not from the sysop's terminal.
    const std::string text = report(door, door.caller());
    // Two ptys are in play: this one must be named for stdin, and the one behind door.term() for
    // the console. Swapping them in the report fails the test.
    const std::string line = pty_name(door.caller().read_fd);
    expect_lines(text, {
                           "# BBS kind: DOORSYS",
                           "# drop file: DOOR.SYS at " + dir.path("DOOR.SYS") + ", found",
                           "# caller: ANN LEE on node 1, 60 minutes left, graphics: ANSI (a start also asks the "
                           "caller's terminal for RIP)",
                           "# line: FOSSIL back end on stdin/stdout (no /H, no DEVICE1 for COM1), TELNET off",
                           "#   stdin: a pty, " + line,
                           "#   stdout: the same as stdin",
                           "# sysop's console: /dev/tty, the controlling terminal " + pty_name(door.term().read_fd),
                           "# page: page.ANS",
                           "# notavail: notavail.ANS",
                       });
    expect_summary_then_fields(text);
    expect_fixture(text, "remote-doorsys");
    EXPECT_EQ(door.stderr_text(), remote_fields_stderr);
}

TEST(CheckSummary, PtyThatIsAlsoTheControllingTerminalLeavesNoConsole)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    copy_example(dir, "remote-doorsys");
    rig::DoorOptions o = check_in(dir);
    o.line = rig::Line::pty;
    o.terminal = false; // as under a BBS: the caller's pty is the controlling terminal
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();
    const std::string text = report(door, door.caller());
    const std::string line = pty_name(door.caller().read_fd);
    // The same example as in the test before, with one pty now in both roles. The console line
    // must give the reason there is none, and the 1 after --attach is the caller's node.
    expect_lines(text, {
                           "#   stdin: a pty, " + line + " (the controlling terminal)",
                           "# sysop's console: none: stdin/stdout are the caller's line, and the controlling "
                           "terminal " + line + " is that line too",
                           "#   nothing is drawn here: the page rings on no screen of the door's own; answer from any "
                           "terminal of this machine with corvchat --attach 1, or watch every node with corvchat "
                           "--monitor",
                       });
    expect_fixture(text, "remote-doorsys");
}

TEST(CheckSummary, SocketByItsNumberWithTelnet)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    remote::write_setup(dir, remote::Conn::telnet, "");
    rig::DoorOptions o = check_in(dir);
    o.line = rig::Line::socket; // the rig adds /H5
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();
    // The socket is only the line here; stdout is still the sysop's terminal, so the report
    // arrives there.
    const std::string text = report(door, door.term());
    expect_lines(text, {
                           "# line: FOSSIL back end on descriptor 5 (/H5), TELNET on",
                           "#   descriptor 5: a Unix stream socket",
                           "# sysop's console: the terminal on stdin/stdout, " + pty_name(door.term().read_fd),
                           "use_fossil=1",
                           "telnet=1",
                           "line_handle=5",
                       });
    expect_summary_then_fields(text);
    // TELNET is on in this setup, so option bytes sent to the caller during a check would show up
    // here.
    EXPECT_TRUE(door.caller().bytes.empty()) << "nothing on the caller's socket";
}

TEST(CheckSummary, HandleThatIsTheSysopsTerminal)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    remote::write_setup(dir, remote::Conn::socket, "");
    rig::DoorOptions o = check_in(dir);
    // Descriptor 1 is the door's own stdout, here the sysop's terminal, so the number is valid but
    // names the wrong end.
    o.args = {"--check", "/H1"};
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();
    // The report is still printed and only the exit code turns to 1, so a script can tell that a
    // start would fail.
    const std::string text = report(door, door.term(), 1);
    const std::string term = pty_name(door.term().read_fd);
    expect_lines(text, {
                           "#   descriptor 1: a pty, " + term + " (the controlling terminal); a start ends with "
                           "\"ERROR: /H1: descriptor 1 is the sysop's terminal, not the caller's line\"",
                           "# sysop's console: the terminal on stdin/stdout, " + term,
                       });
}

TEST(CheckSummary, DeviceForTheBuiltInDriverIsLookedAtNotOpened)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    rig::DevicePty device;
    remote::write_setup(dir, remote::Conn::device, device.path());
    termios before {};
    // Taken through the master before the door starts, as the reference for the comparison at the
    // end.
    ASSERT_EQ(tcgetattr(device.master(), &before), 0);
    rig::DoorOptions o = check_in(dir);
    o.line = rig::Line::device;
    // The options hold a pointer, so the device is declared before the door and outlives it.
    o.device = &device;
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();
    const std::string text = report(door, door.term());
    expect_lines(text, {
                           "# line: built-in driver on COM1, " + device.path() +
                               " (DEVICE1), speed 38400 as the drop file says",
                           "#   " + device.path() +
                               ": a pty, can be opened for reading and writing (looked at, not opened)",
                           "# sysop's console: the terminal on stdin/stdout, " + pty_name(door.term().read_fd),
                           "use_fossil=0",
                           "device_path1=" + device.path(),
                       });
    expect_summary_then_fields(text);
    // An open by the driver makes the device raw and clears HUPCL.
    termios after {};
    // Read after report() has waited for the exit, so the comparison covers the door's whole run.
    ASSERT_EQ(tcgetattr(device.master(), &after), 0);
    // The local flags hold canonical mode and echo, which raw mode turns off; the control flags
    // below hold HUPCL.
    EXPECT_EQ(after.c_lflag, before.c_lflag);
    EXPECT_EQ(after.c_cflag, before.c_cflag);
}

TEST(CheckSummary, LocalCallWithAMissingScreen)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    copy_example(dir, "local");
    // All three names must go, because any one of them would serve as the screen. Removing a file
    // that does not exist is no error, so the example need not have all three.
    for (const char* name : {"notavail", "notavail.ANS", "notavail.ASC"})
        std::filesystem::remove(dir.path(name));
    rig::DoorProcess door(check_in(dir));
    ASSERT_TRUE(door.started()) << door.start_error();
    const std::string text = report(door, door.term());
    expect_lines(text, {
                           "# BBS kind: LOCAL",
                           "# drop file: none (LOCAL reads none)",
                           "# caller: LOCAL on node 1, 120 minutes left, graphics: ANSI",
                           "# line: none: a local call (BBSTYPE LOCAL); no port is opened and the sysop is the caller",
                           "# sysop's console: the terminal on stdin/stdout, " + pty_name(door.term().read_fd),
                           "# page: page.ANS",
                           "# notavail: none of notavail.ANS, notavail.ASC, notavail exists; the caller would see "
                           "\"File notavail missing - please inform sysop\"",
                       });
    expect_summary_then_fields(text);
    // The fixture must hold even with the notavail files gone: a missing screen changes the
    // summary, not the field lines.
    expect_fixture(text, "local");
    // LOCAL reads no drop file, so even the "Opening" line of the remote example is absent.
    EXPECT_EQ(door.stderr_text(), "");
}

} // namespace
