// The real display files through the interpreter alone: fed whole or byte
// by byte, the screen must come out the same (the fast path for plain text
// and sequences split across calls), and a 24-row window never draws below.
// Made-up art checks the same where the real corpus is not at hand.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "console/ansi_local.h"
#include "console/console.h"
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

void expect_whole_as_byte_by_byte(const std::string& bytes, const std::string& name)
{
    const std::string whole = screen_after(bytes, true);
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
