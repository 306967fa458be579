// `corvchat --check` as door_check_main runs it: the example setups print
// the expected fields, an LF-only lower-case door.sys reads as its CR LF
// original, the start-up adjustments, and the exit code 1 of an error.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "console/console.h"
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

void expect_lines(const std::string& printed, const std::string& expected_file)
{
    std::istringstream want(read_file(expected_file));
    for (std::string line; std::getline(want, line);)
        EXPECT_NE(printed.find("\n" + line + "\n"), std::string::npos) << "missing: " << line << "\n" << printed;
}

// The files --check reads from an example folder, by name: the folder as a
// whole also holds what a local run left there.
struct ExampleSetup {
    const char* folder;
    std::vector<const char*> files;
};

TEST(Check, ExampleSetups)
{
    const ExampleSetup setups[] = {{"local", {"door.ctl"}}, {"remote-doorsys", {"door.ctl", "DOOR.SYS"}}};
    for (const ExampleSetup& setup : setups) {
        SCOPED_TRACE(setup.folder);
        ScratchDir dir;
        for (const char* f : setup.files)
            std::filesystem::copy_file(source_dir + "/examples/" + setup.folder + "/" + f, f);
        const std::string printed = "\n" + run_check({});
        expect_lines(printed, source_dir + "/tests/dropfile/fixtures/examples-" + setup.folder + ".expected");
    }
}

// The field names of DoorState as door.h declares them, arrays as name1..4,
// so that a field added to the state and not to the printer shows here.
std::vector<std::string> declared_fields()
{
    std::istringstream in(read_file(source_dir + "/src/door/door.h"));
    std::vector<std::string> names;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("struct DoorState", 0) == 0) {
            inside = true;
            continue;
        }
        if (!inside) continue;
        if (line.rfind("};", 0) == 0) break;
        const std::size_t code = line.find_first_not_of(' ');
        if (code == std::string::npos || line.compare(code, 2, "//") == 0 || line.back() != ';') continue;
        // "type name", "type name = value;" or "type name {value};"
        std::string decl = line.substr(code, line.find_first_of("={;", code) - code);
        while (!decl.empty() && decl.back() == ' ') decl.pop_back();
        const std::string name = decl.substr(decl.find_last_of(' ') + 1);
        if (name == "saved_exit_proc") continue;
        if (decl.rfind("std::array", 0) == 0)
            for (int i = 1; i <= 4; ++i) names.push_back(name + std::to_string(i));
        else
            names.push_back(name);
    }
    names.push_back("fossil_no_init");
    names.push_back("multitasker_kind");
    return names;
}

TEST(Check, EveryFieldInDeclarationOrder)
{
    ScratchDir dir;
    write_file("door.ctl", "");
    std::istringstream in(run_check({}));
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
    EXPECT_EQ(lf_only, original);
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
    printed = "\n" + run_check({"/R"});
    EXPECT_NE(printed.find("\ngraphics_mode=3\n"), std::string::npos) << printed; // /R ignored: remote
    EXPECT_NE(printed.find("\nuser_first_name=" + std::string(30, 'Q') + "\n"), std::string::npos);
}

TEST(Check, ErrorsExitOneWithTheMessageOnStderr)
{
    ScratchDir dir;
    run_check({}, 1, "ERROR: Configuration file, door\\.ctl, is missing!");
    write_file("door.ctl", "BBSTYPE DOORSYS\r\n");
    run_check({}, 1, "Opening \"DOOR\\.SYS\"\\.\nERROR: Cannot load DOOR\\.SYS");
}

} // namespace
