// Real display files from BBS packages and art archives, each shown through
// door_display_file to a caller: the caller gets exactly the bytes before
// the first Ctrl-Z, and the console shows what a BBS terminal shows. Some
// final screens are kept in tests/console/expected/ (see its README). The
// files live outside the repository: without them no per-file test is
// made, and CorpusFiles reports the corpus as skipped.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "door_fixture.h"
#include "rig/art.h"

namespace {

const std::string expected_dir = std::string(CORV_SOURCE_DIR) + "/tests/console/expected";

bool read_file(const std::string& path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream s;
    s << in.rdbuf();
    out = s.str();
    return true;
}

class Corpus : public DoorTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(Corpus, CallerGetsTheBytesAndConsoleTheScreen)
{
    const std::string& name = GetParam();
    std::string bytes;
    ASSERT_TRUE(read_file(rig::corpus_dir() + "/" + name, bytes));
    door.status_line_on = false;
    door.graphics_mode = GraphicsMode::ansi;

    door_display_file(Text(rig::corpus_dir() + "/" + name));

    const std::string shown = bytes.substr(0, bytes.find('\x1a'));
    EXPECT_EQ(line.sent().size(), shown.size());
    EXPECT_TRUE(line.sent() == shown) << "the caller gets the file up to its first Ctrl-Z";
    EXPECT_EQ(console_dump_text(25, 25), "\n") << "the row below the window is never drawn";
    EXPECT_EQ(console_window_bottom(), 24);

    std::string expected;
    if (read_file(expected_dir + "/" + name + ".txt", expected)) {
        EXPECT_EQ(console_dump_text(1, 24) + "--\n" + console_dump_attrs(1, 24), expected);
    }
}

// Without the corpus there are no files; CorpusFiles reports it.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(Corpus);
INSTANTIATE_TEST_SUITE_P(Files, Corpus, ::testing::ValuesIn(rig::corpus_files()),
                         [](const auto& info) {
                             std::string n = info.param;
                             for (char& c : n)
                                 if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                             return n;
                         });

TEST(CorpusFiles, AllAreThere)
{
    RIG_REQUIRE_CORPUS();
    EXPECT_EQ(rig::corpus_files().size(), 25u);
    std::size_t kept = 0;
    for (const auto& name : rig::corpus_files()) {
        std::string unused;
        kept += read_file(expected_dir + "/" + name + ".txt", unused);
    }
    EXPECT_GE(kept, 5u) << "checked screens in " << expected_dir;
}

} // namespace
