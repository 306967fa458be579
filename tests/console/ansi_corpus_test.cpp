// The real display files through the interpreter alone: fed whole or byte
// by byte, the screen must come out the same (the fast path for plain text
// and sequences split across calls), and a 24-row window never draws below.
#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <sstream>
#include <string>

#include "console/ansi_local.h"
#include "console/console.h"

namespace {

std::string screen_after(const std::string& bytes, bool whole)
{
    console_reset();
    console_window(1, 1, 80, 24);
    ansi_local_power_on();
    if (whole) {
        ansi_local_text(bytes);
    } else {
        for (char c : bytes) ansi_local_char(static_cast<std::uint8_t>(c));
    }
    return console_dump_text() + "--\n" + console_dump_attrs() + "@" +
           std::to_string(console_where_x()) + "," + std::to_string(console_where_y());
}

TEST(AnsiCorpus, WholeAndByteByByteAgree)
{
    const std::string dir = std::string(CORV_TESTDATA) + "/ansi";
    DIR* d = opendir(dir.c_str());
    ASSERT_NE(d, nullptr) << dir;
    int files = 0;
    while (const dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        if (name == "." || name == ".." || name == "MANIFEST.md") continue;
        std::ifstream in(dir + "/" + name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        const std::string bytes = s.str();
        const std::string whole = screen_after(bytes, true);
        EXPECT_EQ(whole, screen_after(bytes, false)) << name;
        EXPECT_EQ(console_dump_text(25, 25), "\n") << name;
        ++files;
    }
    closedir(d);
    EXPECT_EQ(files, 25);
}

} // namespace
