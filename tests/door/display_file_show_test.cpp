// corvchat --show: the preview draws the file through the interpreter in
// the 24-row window, sends nothing, and with no terminal to wait on it ends.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "console/console.h"
#include "door/show.h"

namespace {

// In a child without a controlling terminal and with stdin/stdout on
// /dev/null, so the preview finds no terminal and never takes over the one
// the tests run in.
[[noreturn]] void show_headless(const std::string& file)
{
    setsid();
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    int rc = door_show_main(file.c_str());
    std::string row24 = console_dump_text(24, 24);
    std::string row25 = console_dump_text(25, 25);
    row24.pop_back();
    row25.pop_back();
    std::fprintf(stderr, "rc=%d row24=[%s] row25=[%s] attr=%02X\n", rc, row24.c_str(),
                 row25.c_str(), console_attr());
    std::_Exit(0);
}

TEST(Show, DrawsThroughTheInterpreterInTheWindow)
{
    const std::string file = "/tmp/corv_show_test_" + std::to_string(getpid()) + ".ans";
    std::ofstream(file, std::ios::binary) << "top\x1b[2J\x1b[30;1Hbottom\x1b[1;31mX\x1a\x1b[44mafter";
    // As in a call, the file's last colour stays: the door's own colour was
    // light grey already, so the closing light grey changes nothing.
    EXPECT_EXIT(show_headless(file), ::testing::ExitedWithCode(0),
                "rc=0 row24=\\[bottomX\\] row25=\\[\\] attr=0C");
    unlink(file.c_str());
}

} // namespace
