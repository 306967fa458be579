// Drop files that cannot be read: each reader's message exactly, the beeps,
// the wait and exit code 0 through the exit chain; fatal read errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "console/console.h"
#include "dropfile/dropfile.h"
#include "dropfile/field_check.h"
#include "host/host.h"
#include "rig/screen_dump.h"

using namespace corv_test;

namespace {

std::string report_path;
std::int64_t started_ms = 0;

void write_report()
{
    std::string screen = console_dump_text();
    while (!screen.empty() && screen.back() == '\n') screen.pop_back();
    std::ofstream out(report_path, std::ios::app);
    out << "bells=" << console_bell_count() << "\n"
        << "waited=" << (host_now_ms() - started_ms >= 2000) << "\n"
        << "port_open=" << comm_layer().comm_open_ok << door.port_open << "\n"
        << screen << "\n--end--\n";
}

// Runs read_drop_file in a child that must end with `code`; the report
// holds what the local console showed.
// With `read_on`, a file that reads ends the child with 0 and the report
// holds the caller's first name alone.
std::string run_to_exit(int bbs_type, int code, void (*preset)() = nullptr, bool read_on = false)
{
    report_path = std::filesystem::current_path().string() + "/report";
    std::filesystem::remove(report_path);
    EXPECT_EXIT(
        {
            reset_door();
            if (preset) preset();
            console_reset();
            host_set_fast_waits(true);
            started_ms = host_now_ms();
            host_set_exit_proc(write_report);
            host_set_args({});
            read_drop_file(static_cast<BbsType>(bbs_type), door_drop_fields());
            if (read_on) {
                std::ofstream(report_path) << "first=" << door.user_first_name.str() << "\n";
                std::_Exit(0);
            }
            std::exit(99);
        },
        ::testing::ExitedWithCode(code), "");
    return read_file(report_path);
}

std::string cannot_open(const std::string& path, const char* reason)
{
    return rig::console_rows("ERROR: Cannot open drop file " + path + ": " + reason);
}

struct MissingCase {
    int bbs_type;
    const char* before; // what the console shows above the error
    const char* file;   // the name looked for
};

TEST(DropFileMissing, MessagesNameThePathAndTheReason)
{
    const MissingCase cases[] = {
        {3, "", "DORINFO1.DEF"},
        {7, "", "DORINFO1.DEF"},
        {4, "", "PCBOARD.SYS"},
        {6, "", "PCBoard.Sys"},
        {10, "", "PCBoard.Sys"},
        {5, "Opening file \"Chain.txt\"\n", "chain.txt"},
        {8, "Opening file \"info.bbs\"\n", "info.bbs"},
        {9, "Opening file \"Callinfo.bbs\".\n", "callinfo.bbs"},
        {11, "Opening \"DOOR.SYS\".\n", "DOOR.SYS"},
        {12, "Opening \"SFDOORS.DAT\".\n", "SFDOORS.DAT"},
        {13, "Opening JUMPER.DAT\n", "JUMPER.DAT"},
        {14, "Opening TRIBBS.SYS\n", "TRIBBS.SYS"},
    };
    for (const MissingCase& c : cases) {
        SCOPED_TRACE(c.bbs_type);
        ScratchDir dir;
        const std::string report = run_to_exit(c.bbs_type, 1);
        EXPECT_EQ(report, std::string("bells=4\nwaited=1\nport_open=00\n") + c.before +
                              cannot_open(dir.path() + "/" + c.file, "No such file or directory") + "\n--end--\n");
    }
}

TEST(DropFileMissing, NodeNumberInTheName)
{
    ScratchDir dir;
    write_file("DORINFO1.DEF", "\r\n");
    EXPECT_NE(run_to_exit(7, 1, +[] { door.node_number = 0; })
                  .find("\n" + cannot_open(dir.path() + "/DORINFO0.DEF", "No such file or directory") + "\n"),
              std::string::npos);
    EXPECT_NE(run_to_exit(3, 1, +[] { door.node_number = 2; })
                  .find("\n" + cannot_open(dir.path() + "/DORINFO2.DEF", "No such file or directory") + "\n"),
              std::string::npos);
}

TEST(DropFileMissing, OnlyTheOnePathIsTried)
{
    ScratchDir dir;
    write_file("DOOR.SYS", "COM1:\r\n"); // present here, but /P points elsewhere
    EXPECT_NE(run_to_exit(11, 1, +[] { door.drop_file_dir = "node2/"; })
                  .find("\n" + cannot_open(dir.path() + "/node2/DOOR.SYS", "No such file or directory") + "\n"),
              std::string::npos);
}

TEST(DropFileMissing, NamesThatCannotBeOpened)
{
    ScratchDir dir;
    // A directory opens on Linux but is no file; a link to itself never
    // opens, not even for root, as an unreadable file would.
    std::filesystem::create_directory("DOOR.SYS");
    std::filesystem::create_directory("PCBOARD.SYS");
    std::filesystem::create_symlink("TRIBBS.SYS", "TRIBBS.SYS");
    EXPECT_NE(run_to_exit(11, 1).find("\n" + cannot_open(dir.path() + "/DOOR.SYS", "Is a directory") + "\n"),
              std::string::npos);
    EXPECT_NE(run_to_exit(4, 1).find(cannot_open(dir.path() + "/PCBOARD.SYS", "Is a directory") + "\n"),
              std::string::npos);
    EXPECT_NE(run_to_exit(14, 1).find("\n" + cannot_open(dir.path() + "/TRIBBS.SYS", "Too many levels of symbolic links") + "\n"),
              std::string::npos);
}

struct RefusedCase {
    int bbs_type;
    const char* file;
};

// Every reader, the 128-byte record readers too: a FIFO in the drop file's
// place used to block the open for good, and anything over the bound is no
// drop file. Each is a start-up error that names the file.
TEST(DropFileRefused, NotRegularOrTooLarge)
{
    const RefusedCase cases[] = {
        {3, "DORINFO1.DEF"}, {7, "DORINFO1.DEF"}, {4, "PCBOARD.SYS"},  {6, "PCBoard.Sys"},
        {10, "PCBoard.Sys"}, {5, "chain.txt"},    {8, "info.bbs"},     {9, "callinfo.bbs"},
        {11, "DOOR.SYS"},    {12, "SFDOORS.DAT"}, {13, "JUMPER.DAT"},  {14, "TRIBBS.SYS"},
    };
    for (const RefusedCase& c : cases) {
        SCOPED_TRACE(c.file);
        {
            ScratchDir dir;
            ASSERT_EQ(mkfifo(c.file, 0644), 0);
            const std::string report = run_to_exit(c.bbs_type, 1);
            EXPECT_NE(report.find(std::string("ERROR: ") + c.file + " is not a regular file\n"), std::string::npos)
                << report;
            EXPECT_NE(report.find("bells=4\nwaited=1\n"), std::string::npos) << report;
        }
        {
            ScratchDir dir;
            write_file(c.file, "");
            std::filesystem::resize_file(c.file, 4 * 1024 * 1024 + 1);
            const std::string report = run_to_exit(c.bbs_type, 1);
            EXPECT_NE(report.find(std::string("ERROR: ") + c.file + " is larger than 4 MiB\n"), std::string::npos)
                << report;
        }
    }
}

TEST(DropFileRefused, NamedWithTheDropFolder)
{
    ScratchDir dir;
    std::filesystem::create_directory("node2");
    ASSERT_EQ(symlink("/dev/zero", "node2/DOOR.SYS"), 0);
    EXPECT_NE(run_to_exit(11, 1, +[] { door.drop_file_dir = "node2/"; })
                  .find("\nERROR: node2/DOOR.SYS is not a regular file\n"),
              std::string::npos);
}

TEST(DropFileFatal, ShortRecordAndReadError)
{
    ScratchDir dir;
    write_file("PCBOARD.SYS", std::string(100, ' '));
    EXPECT_NE(run_to_exit(4, EIO).find("PCBOARD.SYS"), std::string::npos);
    // A file whose reading fails after it opened.
    std::filesystem::create_symlink("/proc/self/mem", "DOOR.SYS");
    std::filesystem::create_symlink("/proc/self/mem", "PCBoard.Sys");
    EXPECT_NE(run_to_exit(11, EIO).find("DOOR.SYS"), std::string::npos);
    EXPECT_NE(run_to_exit(10, EIO).find("PCBoard.Sys"), std::string::npos);
}

// Where a start looks for the drop file: a /P naming the file itself (in
// the BBS's letter case), and DORINFO for nodes 10 and up, which BBSes
// write as DORINFO10.DEF, as a letter (A for 10) or, for node 10, as
// DORINFO0.DEF. The caller's first name says which file was read.
struct NameCase {
    const char* name;
    std::uint8_t node;
    std::vector<const char*> present; // written with the first name as the file's own name
    const char* drop_dir;             // "" : the current folder
    const char* read;                 // the file read, or nullptr: the start-up error
    const char* error;                // the error's text after the folder
};

void PrintTo(const NameCase& c, std::ostream* os) { *os << c.name; }

class DropFileNames : public ::testing::TestWithParam<NameCase> {};

std::string dorinfo_for(const std::string& first) { return numbered_lines(13, {{4, "COM1"}, {5, "2400 BAUD"}, {7, first}}); }

TEST_P(DropFileNames, FirstPresentNameIsRead)
{
    const NameCase& c = GetParam();
    ScratchDir dir;
    for (const char* f : c.present) {
        std::string first(f);
        first = first.substr(first.find_last_of('/') + 1);
        first = first.substr(0, first.find('.'));
        write_file(f, dorinfo_for(first));
    }
    static std::string preset_dir;
    static std::uint8_t preset_node;
    preset_dir = std::string(c.drop_dir).empty() ? "" : dir.path() + "/" + c.drop_dir;
    preset_node = c.node;
    const std::string report = run_to_exit(7, c.read ? 0 : 1, +[] {
        door.node_number = preset_node;
        door.drop_file_dir = preset_dir;
    }, true);
    if (c.read) {
        std::string want(c.read);
        want = want.substr(want.find_last_of('/') + 1);
        EXPECT_EQ(report, "first=" + upper_case(want.substr(0, want.find('.'))).str() + "\n");
        return;
    }
    EXPECT_NE(report.find(rig::console_rows(std::string("ERROR: Cannot open drop file ") + dir.path() + "/" + c.error)),
              std::string::npos)
        << report;
}

const NameCase name_cases[] = {
    {"Node10Digits", 10, {"DORINFO10.DEF", "DORINFOA.DEF", "DORINFO0.DEF"}, "", "DORINFO10.DEF", nullptr},
    {"Node10Letter", 10, {"DORINFOA.DEF", "DORINFO0.DEF"}, "", "DORINFOA.DEF", nullptr},
    {"Node10LetterLowerCase", 10, {"dorinfoa.def"}, "", "dorinfoa.def", nullptr},
    {"Node10Zero", 10, {"DORINFO0.DEF"}, "", "DORINFO0.DEF", nullptr},
    {"Node11Letter", 11, {"DORINFOB.DEF", "DORINFO0.DEF"}, "", "DORINFOB.DEF", nullptr},
    {"Node35Letter", 35, {"DORINFOZ.DEF"}, "", "DORINFOZ.DEF", nullptr},
    {"Node10NoneNamesAll", 10, {}, "", nullptr,
     "DORINFO10.DEF: No such file or directory (also tried DORINFOA.DEF and DORINFO0.DEF)"},
    {"Node11NoneNamesBoth", 11, {"DORINFO0.DEF"}, "", nullptr,
     "DORINFO11.DEF: No such file or directory (also tried DORINFOB.DEF)"},
    {"Node9OnlyItsOwn", 9, {"DORINFO0.DEF"}, "", nullptr, "DORINFO9.DEF: No such file or directory"},
    {"Node36NoLetter", 36, {"DORINFOA.DEF"}, "", nullptr, "DORINFO36.DEF: No such file or directory"},
    // /P with the file's own path: that file, in the BBS's case, whatever
    // the kind's name and the node.
    {"PathNamesTheFile", 10, {"node10/dorinfo10.def", "node10/DORINFOA.DEF"}, "node10/dorinfo10.def",
     "node10/dorinfo10.def", nullptr},
    {"PathNamesAnotherName", 1, {"node1/Caller.def"}, "node1/Caller.def", "node1/Caller.def", nullptr},
};

INSTANTIATE_TEST_SUITE_P(Names, DropFileNames, ::testing::ValuesIn(name_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// A /P that names another kind's drop file: which one the BBS meant cannot
// be told, so the start ends naming both; the kind's own name in another
// letter case is the kind's file.
TEST(DropFileNamed, AnotherKindsFileEndsTheStartNamingBoth)
{
    struct Conflict {
        int bbs_type;
        const char* file;
        const char* own; // nullptr: read, no error
    };
    const Conflict cases[] = {
        {11, "DOOR32.SYS", "DOOR.SYS"}, {15, "door.sys", "DOOR32.SYS"}, {11, "DORINFO1.DEF", "DOOR.SYS"},
        {7, "DOOR.SYS", "DORINFO1.DEF"}, {11, "door.sys", nullptr}, {6, "PCBOARD.SYS", nullptr},
        {3, "DORINFO7.DEF", nullptr},
    };
    for (const Conflict& c : cases) {
        SCOPED_TRACE(c.file);
        ScratchDir dir;
        write_file(std::string("node1/") + c.file, std::string(200, '\n'));
        static std::string named;
        named = dir.path() + "/node1/" + c.file;
        const std::string report = run_to_exit(c.bbs_type, c.own ? 1 : 0, +[] { door.drop_file_dir = named; }, true);
        if (!c.own) {
            EXPECT_EQ(report.rfind("first=", 0), 0u) << report;
            continue;
        }
        EXPECT_NE(report.find(rig::console_rows(std::string("ERROR: /P names ") + c.file + " (" + named +
                                                "), but door.ctl's BBSTYPE reads " + c.own +
                                                ": set the BBSTYPE that reads " + c.file + ", or have /P name the " +
                                                c.own)),
                  std::string::npos)
            << report;
    }
}

} // namespace
