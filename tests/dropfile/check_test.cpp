// `corvchat --check` as door_check_main runs it: the example setups print
// the expected fields, an LF-only lower-case door.sys reads as its CR LF
// original, the start-up adjustments, and the exit code 1 of an error; the
// summary's names of BBS kinds, drop files and graphics modes, what it says
// of lines it can judge without a connection, and a fatal read error.
#include <gtest/gtest.h>

#include <cstdio>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sstream>
#include <string>
#include <vector>

#include "config/config.h"
#include "console/console.h"
#include "door/display_file.h"
#include "dropfile/field_check.h"
#include "host/host.h"

using namespace corv_test;

namespace {

const std::string source_dir = CORV_SOURCE_DIR;
const HostTime fixed_clock {1996, 1, 1, 12, 3, 0, 55};

// door_check_main in a child, in the current directory; its stdout.
std::string run_check(const std::vector<std::string>& args, int code = 0, const char* stderr_regex = "")
{
    const std::string out = std::filesystem::current_path().string() + "/check.out";
    EXPECT_EXIT(
        {
            if (!std::freopen(out.c_str(), "w", stdout)) std::_Exit(98);
            reset_door();
            host_set_fixed_time(&fixed_clock);
            host_set_args(args);
            std::exit(door_check_main());
        },
        ::testing::ExitedWithCode(code), stderr_regex);
    return read_file(out);
}

// The field=value lines alone: the summary ("# " lines) taken out.
std::string field_lines(const std::string& printed)
{
    std::istringstream in(printed);
    std::string fields;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("# ", 0) != 0) fields += line + "\n";
    return fields;
}

void expect_lines(const std::string& printed, const std::string& expected_file)
{
    std::istringstream want(read_file(expected_file));
    for (std::string line; std::getline(want, line);)
        EXPECT_NE(printed.find("\n" + line + "\n"), std::string::npos) << "missing: " << line << "\n" << printed;
}

// Each setup folder, by the files --check reads (an example folder as a
// whole also holds what a local run left there), with the lines its --check
// must print: the examples, and DOOR32.SYS as three kinds of BBS write it (a
// local logon with CR LF, a serial caller with LF, a telnet caller in a
// lower-case door32.sys).
struct ExampleSetup {
    std::string folder;
    std::vector<const char*> files;
    std::string expected;
    int code = 0; // 1: a start here would fail (the handle is no descriptor of this test's)
};

TEST(Check, ExampleSetups)
{
    const std::string fixtures = source_dir + "/tests/dropfile/fixtures/";
    const ExampleSetup setups[] = {
        {source_dir + "/examples/local", {"door.ctl"}, fixtures + "examples-local.expected"},
        {source_dir + "/examples/remote-doorsys", {"door.ctl", "DOOR.SYS"}, fixtures + "examples-remote-doorsys.expected"},
        {fixtures + "door32-local", {"door.ctl", "DOOR32.SYS"}, fixtures + "door32-local.expected"},
        {fixtures + "door32-serial", {"door.ctl", "DOOR32.SYS"}, fixtures + "door32-serial.expected", 1},
        {fixtures + "door32-telnet", {"door.ctl", "door32.sys"}, fixtures + "door32-telnet.expected", 1},
    };
    for (const ExampleSetup& setup : setups) {
        SCOPED_TRACE(setup.folder);
        ScratchDir dir;
        for (const char* f : setup.files) std::filesystem::copy_file(setup.folder + "/" + f, f);
        const std::string printed = "\n" + run_check({}, setup.code);
        expect_lines(printed, setup.expected);
    }
}

// --check's exit status for a setup whose line is a real serial device of
// this machine: 1 unless the device is there for reading and writing.
int device_code(const char* path) { return access(path, R_OK | W_OK) == 0 ? 0 : 1; }

// The field names of DoorState as door.h declares them, indexed fields as
// name1..4 and unprinted ones left out: the rows of its two field lists (the
// later one after fossil_no_init and multitasker_kind), and any member the
// struct declares beside them, so that a field kept out of the lists, or
// one the printer skips, shows here.
std::vector<std::string> declared_fields()
{
    std::istringstream in(read_file(source_dir + "/src/door/door.h"));
    std::vector<std::string> names, later, outside;
    std::vector<std::string>* list = nullptr;
    bool in_struct = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#define DOOR_STATE_FIELDS(F)", 0) == 0) list = &names;
        if (line.rfind("#define DOOR_STATE_LATER_FIELDS(F)", 0) == 0) list = &later;
        if (line.rfind("struct DoorState {", 0) == 0) in_struct = true;
        const std::size_t code = line.find_first_not_of(' ');
        if (code == std::string::npos) {
            list = nullptr;
            continue;
        }
        if (list && line.compare(code, 2, "F(") == 0) {
            // "F(name, type, kind[, start...])"
            std::vector<std::string> parts;
            std::istringstream row(line.substr(code + 2));
            for (std::string part; std::getline(row, part, ',') && parts.size() < 3;)
                parts.push_back(part.substr(part.find_first_not_of(' ')));
            EXPECT_EQ(parts.size(), 3u) << line;
            if (parts.size() < 3) continue;
            std::string kind = parts[2].substr(0, parts[2].find_first_of(") "));
            if (kind == "unprinted") continue;
            if (kind == "indexed")
                for (int i = 1; i <= 4; ++i) list->push_back(parts[0] + std::to_string(i));
            else
                list->push_back(parts[0]);
            continue;
        }
        if (!in_struct) continue;
        if (line.rfind("};", 0) == 0) break;
        if (line[code] == '#' || line.compare(code, 2, "//") == 0 || line.compare(code, 10, "DOOR_STATE") == 0 ||
            line.back() != ';')
            continue;
        // A plain member: "type name", "type name = value;" or "type name {value};"
        std::string decl = line.substr(code, line.find_first_of("={;", code) - code);
        while (!decl.empty() && decl.back() == ' ') decl.pop_back();
        outside.push_back(decl.substr(decl.find_last_of(' ') + 1));
    }
    names.insert(names.end(), outside.begin(), outside.end());
    names.push_back("fossil_no_init");
    names.push_back("multitasker_kind");
    names.insert(names.end(), later.begin(), later.end());
    return names;
}

TEST(Check, EveryFieldInDeclarationOrder)
{
    ScratchDir dir;
    write_file("door.ctl", "");
    std::istringstream in(field_lines(run_check({})));
    std::vector<std::string> printed;
    for (std::string line; std::getline(in, line);) printed.push_back(line.substr(0, line.find('=')));
    const std::vector<std::string> declared = declared_fields();
    EXPECT_GT(declared.size(), 50u);
    EXPECT_EQ(printed, declared);
}

TEST(Check, LfOnlyLowerCaseDoorSysReadsTheSame)
{
    const std::string example = source_dir + "/examples/remote-doorsys";
    std::string original, lf_only;
    {
        ScratchDir dir;
        std::filesystem::copy_file(example + "/door.ctl", "door.ctl");
        std::filesystem::copy_file(example + "/DOOR.SYS", "DOOR.SYS");
        original = run_check({});
    }
    {
        ScratchDir dir;
        std::filesystem::copy_file(example + "/door.ctl", "door.ctl");
        std::string bytes = read_file(example + "/DOOR.SYS");
        std::string lf;
        for (char c : bytes)
            if (c != '\r') lf += c;
        ASSERT_NE(lf, bytes);
        write_file("door.sys", lf);
        lf_only = run_check({});
    }
    EXPECT_NE(original.find("user_last_name=LEE\n"), std::string::npos);
    // The summary names the file as found (door.sys) in its own folder.
    EXPECT_EQ(field_lines(lf_only), field_lines(original));
}

TEST(Check, StartUpAdjustments)
{
    ScratchDir dir;
    write_file("door.ctl", "BBSTYPE LOCAL\r\n");
    std::string printed = "\n" + run_check({"/R", "/N0"});
    EXPECT_NE(printed.find("\ngraphics_mode=5\n"), std::string::npos) << printed; // /R with a local call
    EXPECT_NE(printed.find("\nforced_emulation=4\n"), std::string::npos);
    EXPECT_NE(printed.find("\nnode_number=1\n"), std::string::npos);

    write_file("door.ctl", "BBSTYPE DOORSYS\r\n");
    write_file("DOOR.SYS", numbered_lines(20, {{1, "COM2:"}, {10, std::string(35, 'q') + " x"}, {20, "GR"}}));
    printed = "\n" + run_check({"/R"}, device_code("/dev/ttyS1"));
    EXPECT_NE(printed.find("\ngraphics_mode=3\n"), std::string::npos) << printed; // /R ignored: remote
    EXPECT_NE(printed.find("\nuser_first_name=" + std::string(30, 'Q') + "\n"), std::string::npos);
}

TEST(Check, ErrorsExitOneWithTheMessageOnStderr)
{
    ScratchDir dir;
    run_check({}, 1, "ERROR: Cannot open configuration file /.*/door\\.ctl: No such file or directory");
    write_file("door.ctl", "BBSTYPE DOORSYS\r\n");
    run_check({}, 1, "Opening \"DOOR\\.SYS\"\\.\nERROR: Cannot open drop file /.*/DOOR\\.SYS: No such file or directory");
    // Read as 0, a garbled handle would serve stdin as the caller's line.
    write_file("door.ctl", "BBSTYPE DOOR32\r\n");
    write_file("DOOR32.SYS", "2\r\nx5\r\n");
    run_check({}, 1, "ERROR: DOOR32\\.SYS line 2: comm handle \"x5\" is not a descriptor number");
    write_file("DOOR32.SYS", "1\r\n-2\r\n");
    run_check({}, 1, "ERROR: DOOR32\\.SYS line 2: comm handle \"-2\" is not a descriptor number");
}

// ---- the summary -----------------------------------------------------------

bool has_line(const std::string& printed, const std::string& line)
{
    return ("\n" + printed).find("\n" + line + "\n") != std::string::npos;
}

// Every summary line comes before the first field line.
void expect_summary_first(const std::string& printed)
{
    const std::size_t first_field = ("\n" + printed).find("\nnode_number=");
    ASSERT_NE(first_field, std::string::npos) << printed;
    EXPECT_EQ(printed.find("\n# ", first_field), std::string::npos) << printed;
}

// Each BBSTYPE keyword: the name the summary gives its kind, the drop file
// it reads (named with its full path), first missing and then there.
struct KindCase {
    const char* keyword;
    const char* shown;     // the kind's name in the summary
    const char* drop_file; // nullptr: none
    std::vector<std::string> args;
    // Blank lines give these a remote call on COM0, which no start opens.
    int found_code = 0;
};

void PrintTo(const KindCase& c, std::ostream* os) { *os << c.keyword; }

class CheckKind : public ::testing::TestWithParam<KindCase> {};

TEST_P(CheckKind, NamedWithItsDropFileMissingThenFound)
{
    const KindCase& c = GetParam();
    ScratchDir dir;
    write_file("door.ctl", std::string("BBSTYPE ") + c.keyword + "\r\n");
    const std::string kind_line = std::string("# BBS kind: ") + c.shown;
    if (!c.drop_file) {
        const std::string printed = run_check(c.args);
        EXPECT_TRUE(has_line(printed, kind_line)) << printed;
        EXPECT_TRUE(has_line(printed, std::string("# drop file: none (") + c.shown + " reads none)")) << printed;
        return;
    }
    const std::string at = std::string("# drop file: ") + c.drop_file + " at " + dir.path() + "/" + c.drop_file;
    // Missing: the reader's start-up error, and the summary already said
    // which file was looked for, and where.
    std::string printed = run_check(c.args, 1, "ERROR: ");
    EXPECT_TRUE(has_line(printed, kind_line)) << printed;
    EXPECT_TRUE(has_line(printed, at + ", not found (No such file or directory)")) << printed;
    // Blank lines read as a text drop file and as a PCBoard record alike.
    std::string blank_lines;
    for (int i = 0; i < 200; ++i) blank_lines += "\r\n";
    write_file(c.drop_file, blank_lines);
    printed = run_check(c.args, c.found_code);
    EXPECT_TRUE(has_line(printed, at + ", found")) << printed;
    expect_summary_first(printed);
}

INSTANTIATE_TEST_SUITE_P(
    Keywords, CheckKind,
    ::testing::Values(KindCase {"LOCAL", "LOCAL", nullptr, {}}, KindCase {"QUICK", "QUICK", "DORINFO1.DEF", {}},
                      KindCase {"RBBS", "RBBS", "DORINFO3.DEF", {"/N3"}},
                      KindCase {"PCB12", "PCB12", "PCBOARD.SYS", {}, 1}, KindCase {"PCB14", "PCB14", "PCBoard.Sys", {}},
                      KindCase {"PCB15", "PCB15", "PCBoard.Sys", {}}, KindCase {"WWIV", "WWIV", "chain.txt", {}, 1},
                      KindCase {"PHOENIX", "PHOENIX", "info.bbs", {}, 1},
                      KindCase {"CALLINFO", "CALLINFO", "callinfo.bbs", {}},
                      KindCase {"DOORSYS", "DOORSYS", "DOOR.SYS", {}}, KindCase {"wc30", "DOORSYS", "DOOR.SYS", {}},
                      KindCase {"SPITFIRE", "SPITFIRE", "SFDOORS.DAT", {}},
                      KindCase {"2AM", "2AM", "JUMPER.DAT", {}}, KindCase {"TRIBBS", "TRIBBS", "TRIBBS.SYS", {}},
                      KindCase {"door32", "DOOR32", "DOOR32.SYS", {}}),
    [](const auto& info) { return std::string(info.param.keyword) + (info.param.args.empty() ? "" : "Node"); });

TEST(CheckKindName, KindsWithoutAKeyword)
{
    for (int kind : {0, 2, 16, 255}) EXPECT_EQ(config_bbs_type_name(static_cast<BbsType>(kind)), "") << kind;
}

// Each graphics mode by name, and the screen it looks for first: the name
// must say what the door shows that caller.
struct GraphicsCase {
    int mode; // as drop files and --check number it
    const char* name;
    const char* first_page;
};

TEST(CheckGraphics, NamesAndTheScreenLookedForFirst)
{
    const GraphicsCase cases[] = {
        {0, "none", "page"},
        {1, "plain text", "page"},
        {2, "ASCII with .ASC screens", "page.ASC"},
        {3, "ANSI", "page.ANS"},
        {4, "ANSI with music", "page.MUS"},
        {5, "RIP", "page.ANS"},
        {9, "RIP (a mode above RIP)", "page.ANS"},
    };
    for (const GraphicsCase& c : cases) {
        SCOPED_TRACE(c.mode);
        const auto mode = static_cast<GraphicsMode>(c.mode);
        EXPECT_EQ(door_check_graphics_name(mode), c.name);
        EXPECT_EQ(door_display_candidates("page", mode).front(), c.first_page);
    }
    // A call shows it: DOOR.SYS line 20 "NG" is plain text, and the page
    // found is the bare one although page.ANS is there.
    ScratchDir dir;
    write_file("door.ctl", "BBSTYPE DOORSYS\r\n");
    write_file("DOOR.SYS", numbered_lines(20, {{1, "COM1:"}, {5, "2400"}, {10, "Ann Lee"}, {20, "NG"}}));
    write_file("page", "x");
    write_file("page.ANS", "x");
    const std::string printed = run_check({});
    EXPECT_NE(printed.find(", graphics: plain text (a start also asks"), std::string::npos) << printed;
    EXPECT_TRUE(has_line(printed, "# page: page")) << printed;
    EXPECT_TRUE(has_line(printed, "# notavail: none of notavail exists; the caller would see "
                                  "\"File notavail missing - please inform sysop\""))
        << printed;
}

// Where an attached terminal would find the node: the default folder, or
// CONSOLEDIR's with the --dir the client then needs, and CONSOLEGROUP.
TEST(CheckSummary, NamesTheConsoleSocket)
{
    struct SocketCase {
        const char* ctl;
        std::string line;
    };
    ScratchDir runtime_dir;
    const std::string runtime = std::filesystem::current_path().string();
    const char* before = std::getenv("XDG_RUNTIME_DIR");
    const std::string kept = before ? before : "";
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    const SocketCase cases[] = {
        {"BBSTYPE LOCAL\r\n", "# console socket: " + runtime + "/corvchat/node1.sock (corvchat --attach 1)"},
        {"BBSTYPE LOCAL\r\nCONSOLEDIR /srv/bbs/console\r\nCONSOLEGROUP BbsOps\r\n",
         "# console socket: /srv/bbs/console/node1.sock (corvchat --attach 1 --dir /srv/bbs/console), group BbsOps "
         "may attach too"},
    };
    for (const SocketCase& c : cases) {
        SCOPED_TRACE(c.ctl);
        ScratchDir dir;
        write_file("door.ctl", c.ctl);
        const std::string printed = run_check({});
        EXPECT_TRUE(has_line(printed, c.line)) << printed;
        EXPECT_FALSE(std::filesystem::exists(runtime + "/corvchat")) << "--check made the folder";
    }
    if (before) setenv("XDG_RUNTIME_DIR", kept.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
}

// What the summary can say of a line without any connection: a setup of
// DOOR.SYS with its COM port, door.ctl lines and parameters.
struct LineCase {
    const char* what;
    const char* port;   // DOOR.SYS line 1
    const char* extra;  // door.ctl lines after BBSTYPE DOORSYS
    std::vector<std::string> args;
    std::vector<std::string> lines; // summary lines that must be there
    int code = 0;                   // 1: a start here would fail
};

void PrintTo(const LineCase& c, std::ostream* os) { *os << c.what; }

class CheckLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(CheckLine, SaysWhatAStartWouldUse)
{
    const LineCase& c = GetParam();
    ScratchDir dir;
    write_file("door.ctl", std::string("BBSTYPE DOORSYS\r\n") + c.extra);
    write_file("DOOR.SYS", numbered_lines(20, {{1, c.port}, {5, "38400"}, {10, "Ann Lee"}, {20, "GR"}}));
    const std::string printed = run_check(c.args, c.code);
    for (const std::string& line : c.lines) EXPECT_TRUE(has_line(printed, line)) << line << "\n" << printed;
    expect_summary_first(printed);
}

INSTANTIATE_TEST_SUITE_P(
    Setups, CheckLine,
    ::testing::Values(
        LineCase {"built-in driver, default device", "COM2:", "", {},
                  {"# line: built-in driver on COM2, /dev/ttyS1 (no DEVICE2), speed 38400 as the drop file says"},
                  device_code("/dev/ttyS1")},
        LineCase {"a device that is not there", "COM1:", "DEVICE1 /nonexistent/ttyX\r\nLOCKBAUD 115200\r\nTELNET\r\n",
                  {},
                  {"# line: built-in driver on COM1, /nonexistent/ttyX (DEVICE1), speed locked at 115200; "
                   "TELNET is not used: only the FOSSIL back end speaks telnet",
                   "#   /nonexistent/ttyX: not found (No such file or directory): a start cannot open it "
                   "(looked at, not opened)"},
                  1},
        LineCase {"a device that is a file", "COM1:", "DEVICE1 door.ctl\r\n", {},
                  {"#   door.ctl: a regular file, can be opened for reading and writing (looked at, not opened)"}},
        LineCase {"no such port for the driver", "COM7:", "", {},
                  {"# line: built-in driver on COM7: no such port (the driver has COM1-COM4)"}, 1},
        LineCase {"XFOSSIL on a device, /H passed over", "COM1:", "XFOSSIL\r\nDEVICE1 /nonexistent/ttyX\r\n", {"/H0"},
                  {"# line: FOSSIL back end, the connection used as found (XFOSSIL) on COM1's device "
                   "/nonexistent/ttyX (DEVICE1), TELNET off",
                   "#   /H0 is not the line: DEVICE1 comes first"},
                  1},
        LineCase {"a descriptor that is not open", "COM1:", "FOSSIL\r\nTELNET\r\n", {"/H99"},
                  {"# line: FOSSIL back end on descriptor 99 (/H99), TELNET on",
                   "#   descriptor 99: not open; a start ends with \"ERROR: /H99: descriptor 99 is not open\""},
                  1},
        LineCase {"the drop file makes it local", "COM0:", "FOSSIL\r\n", {},
                  {"# line: none: a local call (DOOR.SYS gives no port or no speed); no port is opened and the "
                   "sysop is the caller"}},
        LineCase {"/L makes it local", "COM1:", "", {"/L"},
                  {"# BBS kind: LOCAL (/L)", "# drop file: none (LOCAL reads none)",
                   "# line: none: a local call (/L); no port is opened and the sysop is the caller",
                   "# caller: LOCAL on node 1, 120 minutes left, graphics: ANSI"}},
        LineCase {"a connect-out target", "COM1:", "FOSSIL\r\nTELNET\r\n", {"/H127.0.0.1:2323"},
                  {"# line: FOSSIL back end on a TCP connection to 127.0.0.1:2323 (/H127.0.0.1:2323), made at "
                   "start-up (not tried here), TELNET on"}},
        LineCase {"a connect-out target behind a device", "COM1:", "FOSSIL\r\nDEVICE1 /nonexistent/ttyX\r\n",
                  {"/H[::1]:23"}, {"#   /H[::1]:23 is not the line: DEVICE1 comes first"}, 1}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// DOOR32.SYS and the command line both name a line: the summary says which
// is taken and why, as the call log's start line does. /H comes first;
// comm type 0 serves an open socket handle (as WWIV 5 writes it); stdout is
// a file here, so comm type 0 without a socket stays a local call.
TEST(CheckLineDoor32, WhichLineIsTakenAndWhy)
{
    ScratchDir dir;
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    const std::string fd = std::to_string(sv[0]);
    write_file("door.ctl", "BBSTYPE DOOR32\r\n");
    struct Case {
        std::string comm_type, handle;
        std::vector<std::string> args;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {"2", "-1", {"/H127.0.0.1:2323"},
         {"# line: FOSSIL back end on a TCP connection to 127.0.0.1:2323 (/H127.0.0.1:2323), made at start-up (not "
          "tried here), TELNET off",
          "#   taken: /H127.0.0.1:2323; DOOR32.SYS handle -1 not used"}},
        {"2", "-1", {"/H" + fd},
         {"# line: FOSSIL back end on descriptor " + fd + " (/H" + fd + "), TELNET off",
          "#   taken: /H" + fd + "; DOOR32.SYS handle -1 not used"}},
        {"0", fd, {},
         {"# line: FOSSIL back end on descriptor " + fd + " (DOOR32.SYS handle, comm type 0), TELNET on",
          "#   taken: DOOR32.SYS comm type 0 with a socket as its handle " + fd}},
        {"0", "99", {},
         {"# line: none: a local call (DOOR32.SYS comm type 0, with no socket as its handle and stdin/stdout not "
          "redirected to a caller); no port is opened and the sysop is the caller"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.comm_type + " " + c.handle);
        write_file("DOOR32.SYS", c.comm_type + "\r\n" + c.handle + "\r\n38400\r\n");
        const std::string printed = run_check(c.args);
        for (const std::string& line : c.lines) EXPECT_TRUE(has_line(printed, line)) << line << "\n" << printed;
    }
    close(sv[0]);
    close(sv[1]);
}

// A DOOR32.SYS handle that is open but not what its comm type needs: the
// summary says the error a start would end with (a pipe here).
TEST(CheckLineDoor32, AHandleOfTheWrongKind)
{
    ScratchDir dir;
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const std::string fd = std::to_string(p[0]);
    write_file("door.ctl", "BBSTYPE DOOR32\r\n");
    const char* const cases[][2] = {
        {"2", "is not a socket, as comm type 2 (telnet) needs"},
        {"1", "is neither a terminal nor a socket, as comm type 1 (serial) needs"},
    };
    for (const auto& [comm_type, why] : cases) {
        SCOPED_TRACE(comm_type);
        write_file("DOOR32.SYS", std::string(comm_type) + "\r\n" + fd + "\r\n");
        const std::string printed = run_check({}, 1);
        EXPECT_NE(printed.find("#   descriptor " + fd + ": a pipe; a start ends with \"ERROR: DOOR32.SYS handle " + fd +
                               ": descriptor " + fd + " " + why + "\"\n"),
                  std::string::npos)
            << printed;
    }
    close(p[0]);
    close(p[1]);
}

// The caller terminal's character set in the summary and the field line;
// AUTO stays AUTO, since --check asks nothing. A local call has no caller's
// terminal to speak of.
TEST(CheckCharset, SummaryAndFieldSayWhereItCameFrom)
{
    const struct {
        const char* ctl;
        std::vector<std::string> args;
        const char* summary;
        const char* field;
    } cases[] = {
        {"", {}, "# caller's terminal: CP437, the door's bytes as they are (CHARSET CP437)", "charset=CP437"},
        {"CHARSET UTF8\r\n", {}, "# caller's terminal: UTF-8, CP437 sent and keys read as UTF-8 (CHARSET UTF8)",
         "charset=UTF8"},
        {"CHARSET CP437\r\n", {"/U"}, "# caller's terminal: UTF-8, CP437 sent and keys read as UTF-8 (/U)",
         "charset=UTF8"},
        {"CHARSET AUTO\r\n", {},
         "# caller's terminal: asked at start-up, after RIP: UTF-8 if its answer says so, else CP437 (CHARSET AUTO)",
         "charset=AUTO"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        ScratchDir dir;
        write_file("door.ctl", std::string("BBSTYPE DOORSYS\r\n") + c.ctl);
        write_file("DOOR.SYS", numbered_lines(20, {{1, "COM1:"}, {5, "2400"}, {10, "Ann Lee"}, {20, "GR"}}));
        const std::string printed = run_check(c.args);
        EXPECT_TRUE(has_line(printed, c.summary)) << printed;
        EXPECT_TRUE(has_line(printed, c.field)) << printed;
    }
    ScratchDir dir;
    write_file("door.ctl", "CHARSET UTF8\r\n");
    const std::string printed = run_check({});
    EXPECT_EQ(printed.find("# caller's terminal"), std::string::npos) << printed;
    EXPECT_TRUE(has_line(printed, "charset=UTF8")) << printed;
}

// A record file too short to read on from, and a read that fails after the
// open: the fatal error's message on stderr and its error number as the
// exit code, after the summary lines known by then.
TEST(CheckFatal, ShortRecordAndReadErrorSayWhyAndExitWithTheErrorNumber)
{
    struct Fatal {
        const char* keyword;
        const char* file;
        bool short_record; // else a link to a file whose reads fail
    };
    const Fatal cases[] = {
        {"PCB12", "PCBOARD.SYS", true}, {"PCB14", "PCBoard.Sys", true},
        {"PCB15", "PCBoard.Sys", true}, {"DOORSYS", "DOOR.SYS", false},
    };
    for (const Fatal& c : cases) {
        SCOPED_TRACE(c.keyword);
        ScratchDir dir;
        write_file("door.ctl", std::string("BBSTYPE ") + c.keyword + "\r\n");
        if (c.short_record)
            write_file(c.file, std::string(100, ' '));
        else
            std::filesystem::create_symlink("/proc/self/mem", c.file);
        const std::string printed =
            run_check({}, EIO, (std::string("Fatal error: ") + c.file + ": Input/output error\n").c_str());
        EXPECT_TRUE(has_line(printed, std::string("# BBS kind: ") + c.keyword)) << printed;
        EXPECT_EQ(printed.find("node_number="), std::string::npos) << printed;
    }
}

// --check as a linter over door.ctl mistakes: the exit status says whether
// a start here would fail, and each "# warning:" line names what a start
// goes on without (a line that is no key, with its number and the nearest
// key; a log, or the run folder, that cannot be written).
struct LintCase {
    const char* name;
    std::string ctl;
    int code;
    std::vector<std::string> warnings; // every "# warning: " line, in order
    void (*setup)() = nullptr;         // files beside door.ctl
};

void PrintTo(const LintCase& c, std::ostream* os) { *os << c.name; }

class CheckLint : public ::testing::TestWithParam<LintCase> {};

std::vector<std::string> warning_lines(const std::string& printed)
{
    std::istringstream in(printed);
    std::vector<std::string> found;
    for (std::string line; std::getline(in, line);)
        if (line.rfind("# warning: ", 0) == 0) found.push_back(line.substr(11));
    return found;
}

TEST_P(CheckLint, ExitStatusAndWarnings)
{
    const LintCase& c = GetParam();
    ScratchDir dir;
    write_file("door.ctl", c.ctl);
    write_file("DOOR.SYS", numbered_lines(52, {{1, "COM1:"}, {2, "38400"}, {10, "ANN LEE"}, {19, "60"}}));
    if (c.setup) c.setup();
    std::vector<std::string> want;
    for (const std::string& w : c.warnings) {
        std::string line = w;
        if (const std::size_t at = line.find("$DIR"); at != std::string::npos) line.replace(at, 4, dir.path());
        want.push_back(line);
    }
    const std::string printed = run_check({}, c.code);
    EXPECT_EQ(warning_lines(printed), want) << printed;
}

const LintCase lint_cases[] = {
    {"CleanSetupSaysNothing", "BBSTYPE LOCAL\r\n", 0, {}},
    // The typo that made a start open /dev/ttyS0 as the caller's line.
    {"FossilTypo", "BBSTYPE LOCAL\r\nFOSSILL\r\n", 0, {"line 2: FOSSILL is not a key; FOSSIL?"}},
    {"TypoInLowerCaseNamedAsWritten", "fossill\r\nBBSTYPE LOCAL\r\n", 0, {"line 1: fossill is not a key; FOSSIL?"}},
    {"CommentsAndBlankLinesAreCounted", "; setup\r\n\r\nTELNT\r\nBBSTYPE LOCAL\r\nPAGESECOND 60\r\n", 0,
     {"line 3: TELNT is not a key; TELNET?", "line 5: PAGESECOND is not a key; PAGESECONDS?"}},
    {"AddedOrSwappedLetters", "BBSTYPE LOCAL\r\nCHATSLOG x\r\nFOSISL\r\n", 0,
     {"line 2: CHATSLOG is not a key; CHATLOG?", "line 3: FOSISL is not a key; FOSSIL?"}},
    {"TabInsideTheKey", "BBSTYPE LOCAL\r\nCOMPORT\t2\r\n", 0, {"line 2: COMPORT\t2 is not a key; COMPORT?"}},
    {"NothingNear", "BBSTYPE LOCAL\r\nXYZZY 3\r\nQ\r\n", 0,
     {"line 2: XYZZY is not a key", "line 3: Q is not a key"}},
    // Start-up errors: exit status 1, what is found so far still said.
    {"MissingDevice", "BBSTYPE DOORSYS\r\nDEVICE1 /nonexistent/ttyUSB9\r\n", 1, {}},
    {"MissingDropFile", "BBSTYPE DOORSYS\r\nFOSSIL\r\n", 1, {}, +[] { std::filesystem::remove("DOOR.SYS"); }},
    // The error ends the reading: it is the one thing to mend first.
    {"BadValue", "BBSTYPE LOCAL\r\nPAGESECONDS 5\r\n", 1, {}},
    {"NoSuchPort", "BBSTYPE DOORSYS\r\nCOMPORT 7\r\n", 1, {},
     +[] { write_file("DOOR.SYS", numbered_lines(52, {{1, "COM7:"}, {2, "38400"}, {10, "ANN LEE"}})); }},
    // What a call writes later, judged now without writing.
    {"ChatLogInAMissingFolder", "BBSTYPE LOCAL\r\nCHATLOG /nonexistent/chat.log\r\n", 0,
     {"CHATLOG (the chat transcript) /nonexistent/chat.log cannot be written: its folder /nonexistent cannot be "
      "used: No such file or directory"}},
    {"ChatLogThatIsAFolder", "BBSTYPE LOCAL\r\nCHATLOG logs\r\n", 0,
     {"CHATLOG (the chat transcript) $DIR/logs cannot be written: not a regular file"},
     +[] { std::filesystem::create_directory("logs"); }},
    {"PageLogAPipeCallLogALink", "BBSTYPE LOCAL\r\nLOGFILE calls.log\r\n", 0,
     {"page.log $DIR/page.log cannot be written: a named pipe, not a regular file",
      "LOGFILE (the call log) $DIR/calls.log cannot be written: a symbolic link, not followed"},
     +[] {
         mkfifo("page.log", 0644);
         std::filesystem::create_symlink("/tmp/elsewhere.log", "calls.log");
     }},
    {"NotesLogOnlyWhenNotesAreOn", "BBSTYPE LOCAL\r\nNOTES OFF\r\n", 0, {},
     +[] { std::filesystem::create_directory("notes.log"); }},
    {"NotesLogThatIsAFolder", "BBSTYPE LOCAL\r\n", 0,
     {"notes.log (the callers' notes) $DIR/notes.log cannot be written: not a regular file"},
     +[] { std::filesystem::create_directory("notes.log"); }},
    {"RunFolderThatIsAFile", "BBSTYPE LOCAL\r\nCONSOLEDIR run\r\n", 0,
     {"the run folder run (CONSOLEDIR) cannot be used: not a folder; no terminal can attach"},
     +[] { write_file("run", "x"); }},
};

INSTANTIATE_TEST_SUITE_P(Mistakes, CheckLint, ::testing::ValuesIn(lint_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
