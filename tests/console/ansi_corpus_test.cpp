// The real display files through the interpreter alone: fed whole or byte
// by byte, the screen must come out the same (the fast path for plain text
// and sequences split across calls), and a 24-row window never draws below.
// Both must also match an interpreter that parses every attribute list
// afresh, keeping none. Made-up art checks the same where the real corpus is
// not at hand.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "console/ansi_local.h"
#include "console/console.h"
#include "console/screen_model.h"
#include "rig/art.h"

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

// Byte by byte, with every kept list forgotten before each final "m".
void expect_as_parsing_every_list(const std::string& bytes, const std::string& name)
{
    AnsiInterpreter parsing {};
    ScreenModel screen {};
    screen.window(1, 1, 80, 24);
    for (char c : bytes) {
        if (c == 'm') parsing.lists = {};
        parsing.feed_byte(screen, static_cast<std::uint8_t>(c));
    }
    EXPECT_EQ(std::memcmp(screen.cells(), console_cells(), sizeof(HostScreen)), 0) << name;
    EXPECT_EQ(screen.where_x(), console_where_x()) << name;
    EXPECT_EQ(screen.where_y(), console_where_y()) << name;
    EXPECT_EQ(screen.attr, console_attr()) << name;
}

void expect_whole_as_byte_by_byte(const std::string& bytes, const std::string& name)
{
    const std::string whole = screen_after(bytes, true);
    expect_as_parsing_every_list(bytes, name);
    EXPECT_EQ(whole, screen_after(bytes, false)) << name;
    EXPECT_EQ(console_dump_text(25, 25), "\n") << name;
}

TEST(AnsiCorpus, WholeAndByteByByteAgree)
{
    RIG_REQUIRE_CORPUS();
    int files = 0;
    for (const std::string& name : rig::corpus_files()) {
        std::ifstream in(rig::corpus_dir() + "/" + name, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        ASSERT_FALSE(s.str().empty()) << name;
        expect_whole_as_byte_by_byte(s.str(), name);
        ++files;
    }
    EXPECT_EQ(files, 25);
}

TEST(AnsiCorpus, GeneratedArtWholeAndByteByByteAgree)
{
    for (std::uint32_t seed = 1; seed <= 8; ++seed)
        expect_whole_as_byte_by_byte(rig::generated_art(16384, seed), "seed " + std::to_string(seed));
}

} // namespace
