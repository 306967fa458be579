// door_init reading a local setup: the multitasker line in green on black,
// no port, and door_exit running before the earlier exit procedure.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "console/console.h"
#include "dropfile/field_check.h"
#include "host/host.h"

using namespace corv_test;

namespace {

std::string report_path;

void write_report()
{
    std::ofstream out(report_path, std::ios::app);
    out << "port=" << comm_layer().comm_open_ok << door.port_open << " graphics=" << int(door.graphics_mode)
        << " node=" << int(door.node_number) << " local=" << door.local_mode << "\n"
        << console_dump_text() << "--attrs--\n"
        << console_dump_attrs() << "--end--\n";
}

// door_init in a child without a terminal (so the console stays a model).
std::string start_door(const std::vector<std::string>& args)
{
    report_path = std::filesystem::current_path().string() + "/report";
    EXPECT_EXIT(
        {
            setsid();
            // The console socket in the scratch folder, not the user's own.
            setenv("XDG_RUNTIME_DIR", std::filesystem::current_path().c_str(), 1);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            reset_door();
            console_reset();
            host_set_fast_waits(true);
            host_set_exit_proc(write_report);
            host_set_args(args);
            door_init("door.ctl");
            host_exit(0);
        },
        ::testing::ExitedWithCode(0), "");
    return read_file(report_path);
}

// The attribute runs of the row that shows `text`.
std::string attrs_of_row(const std::string& report, const std::string& text)
{
    std::istringstream in(report);
    std::vector<std::string> screen, attrs;
    bool in_attrs = false;
    std::string line;
    std::getline(in, line); // the summary
    while (std::getline(in, line) && line != "--end--") {
        if (line == "--attrs--") in_attrs = true;
        else (in_attrs ? attrs : screen).push_back(line);
    }
    for (std::size_t row = 0; row < screen.size() && row < attrs.size(); ++row)
        if (screen[row].find(text) != std::string::npos) return attrs[row];
    return "(no row shows " + text + ")";
}

TEST(StartUp, LocalCall)
{
    ScratchDir dir;
    write_file("door.ctl", "BBSTYPE LOCAL\r\n");
    const std::string report = start_door({});
    EXPECT_EQ(report.find("--end--"), report.rfind("--end--")) << "exit procedure ran twice";
    EXPECT_EQ(report.rfind("port=00 graphics=3 node=1 local=1\n", 0), 0u) << report;
    EXPECT_EQ(attrs_of_row(report, "No Multiplexer Detected").rfind("02*23", 0), 0u) << report;
}

TEST(StartUp, ForcedLocalReadsNoDropFile)
{
    ScratchDir dir;
    write_file("door.ctl", "BBSTYPE DOORSYS\r\n"); // and no DOOR.SYS: /L must not look for it
    const std::string report = start_door({"/L", "/R", "/N0"});
    EXPECT_EQ(report.rfind("port=00 graphics=5 node=1 local=1\n", 0), 0u) << report;
    EXPECT_EQ(report.find("DOOR.SYS"), std::string::npos) << report;
}

} // namespace
