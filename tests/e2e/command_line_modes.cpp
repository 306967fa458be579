// The first word of the command line: the help and the usage line an
// unknown option gets are made from the one table of modes, and must read
// as the sysop's documentation says (a row missing, out of order, or a
// usage line broken elsewhere shows here as a text diff).
#include "door/door.h"
#include "rig/rig.h"

#include <string>
#include <vector>

namespace {

// Compared character for character with stdout, so column alignment and the final line break
// count. A change to a mode or its wording in the door has to be made here too.
const char* const help_text =
    "Usage: corvchat [parameters]          run the door for one caller\n"
    "       corvchat --check [parameters]  show what the door reads from door.ctl,\n"
    "                                      the parameters and the drop file, and\n"
    "                                      what a start here would use (opens nothing)\n"
    "       corvchat --show FILE           preview a display file on this console\n"
    "       corvchat --attach [N] [--dir DIR]\n"
    "                                      show node N's console on this terminal\n"
    "                                      and type to its door; Ctrl-] detaches\n"
    "       corvchat --monitor [--dir DIR]\n"
    "                                      every node on one screen: caller, doing\n"
    "                                      what, since when; rings on a page; Enter\n"
    "                                      or a node's number attaches\n"
    "       corvchat --web [ADDR:PORT] [--dir DIR] [--url PUBLIC_URL]\n"
    "                                      the board and the nodes in a browser\n"
    "                                      (default 127.0.0.1:8023)\n"
    "       corvchat --web-token add NAME | list | revoke NAME\n"
    "                                      the devices that may use --web\n"
    "       corvchat --web-url PUBLIC_URL | --remove [--dir DIR]\n"
    "                                      tell the doors the gateway's URL (as\n"
    "                                      root, for a gateway of its own user)\n"
    "       corvchat --help | --version\n"
    "\n"
    "Parameters (as the BBS passes them):\n"
    "  /B<speed>  lock the line speed        /C<port>  COM port 1-4\n"
    "  /L         local call                 /M<xx>    door<xx>.ctl instead of door.ctl\n"
    "  /N<node>   node number                /P<dir>   directory of the drop file\n"
    "  /R         RIP for a local call       /V        local screen off\n"
    "  /W         DOS 5 idle calls           /H<fd>    the caller's connection is fd\n"
    "                                        /H<host>:<port>  connect to a TCP port\n"
    "  /U         the caller's terminal is UTF-8 (CHARSET UTF8)\n"
    "\n"
    "The door runs in the directory that holds door.ctl, page.* and notavail.*;\n"
    "it appends one line per page to page.log there, the call's events to\n"
    "corvchat.log (LOGFILE) and callers' notes to notes.log. See corvchat(1).\n";

// Goes to stderr, after a line naming the rejected option, whereas the help above goes to stdout.
const char* const usage_text =
    "Usage: corvchat [/parameters] | --check [/parameters] | --show FILE | --attach [N] [--dir DIR] |\n"
    "       --monitor [--dir DIR] | --web [ADDR:PORT] [options] | --web-token add|list|revoke |\n"
    "       --web-url URL|--remove | --help | --version\n";

// One command line with its complete outcome: exit code, stdout and stderr. Both texts are
// compared whole, so an empty string demands silence on that stream.
struct ModeCase {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores and wants no duplicates; hence "short_help" and not "-h".
    const char* name;
    std::vector<std::string> args;
    // In the cases below, 0 goes with an answer that was asked for and 2 with a command line that
    // was refused.
    int code;
    std::string out; // on the terminal that is its stdout
    std::string err;
};

// Built from the door's own program_name, so a new version string needs no edit here.
std::string version_line() { return std::string(program_name) + "\n"; }

// The case with "/L" first shows that an unknown option is caught after a valid parameter too, and
// that the message names "-x" and not the first word. A missing file name for --show gets its own
// one-line message without the usage text.
const ModeCase mode_cases[] = {
    {"help", {"--help"}, 0, help_text, ""},
    {"short_help", {"-h"}, 0, help_text, ""},
    {"version", {"--version"}, 0, version_line(), ""},
    {"unknown_first", {"--bogus"}, 2, "", std::string("corvchat: unknown option --bogus\n") + usage_text},
    {"unknown_after_a_parameter", {"/L", "-x"}, 2, "", std::string("corvchat: unknown option -x\n") + usage_text},
    {"show_without_a_file", {"--show"}, 2, "", "corvchat: --show needs a file name\n"},
};

class CommandLineModes : public ::testing::TestWithParam<ModeCase> {};

TEST_P(CommandLineModes, SayWhatTheSysopsDocumentationSays)
{
    RIG_REQUIRE_PTY();
    const ModeCase& c = GetParam();
    rig::TempDir dir;
    // This test writes no setup into the folder, since these modes are to answer without starting
    // a call.
    rig::DoorOptions o = rig::door_in(dir);
    o.args = c.args;
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();
    // Fatal, because the exit code and texts of a door still running would only add misleading
    // failures.
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms())) << door.stderr_text();
    EXPECT_EQ(door.exit_code(), c.code);
    // The output comes through a terminal, which may send CR LF for each LF; without the CRs it
    // can be compared with the plain texts above.
    std::string out;
    for (char ch : door.term().bytes)
        if (ch != '\r') out += ch;
    // For the refused command lines this expects nothing at all, so a usage text printed on stdout
    // instead of stderr fails here.
    EXPECT_EQ(out, c.out);
    EXPECT_EQ(door.stderr_text(), c.err);
}

// Each row of the table runs as a test of its own, so one wrong text does not hide the others, and
// a failure carries the row's name, such as "unknown_first".
INSTANTIATE_TEST_SUITE_P(Modes, CommandLineModes, ::testing::ValuesIn(mode_cases),
                         [](const ::testing::TestParamInfo<ModeCase>& info) { return info.param.name; });

} // namespace
