// `corvchat --show FILE` names the file it chose: on row 25 of the sysop's
// terminal, or on stderr when there is none. A name that finds no file is an
// error that lists every candidate tried, with exit code 1 and nothing drawn.
#include "rig/rig.h"

#include <string>
#include <vector>

namespace {

rig::DoorOptions show_in(const rig::TempDir& dir, const std::string& name, bool terminal)
{
    rig::DoorOptions o = rig::door_in(dir);
    o.args = {"--show", name};
    o.terminal = terminal;
    return o;
}

TEST(Show, NamesTheChosenFileOnRow25AndEndsAtAKey)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    rig::write_local_setup(dir);
    rig::DoorProcess door(show_in(dir, "page", true));
    ASSERT_TRUE(door.started()) << door.start_error();
    ASSERT_TRUE(door.wait_term_screen("P A G I N G", rig::deadline_ms())) << door.stderr_text();
    EXPECT_EQ(door.term().screen.row_text(25).rfind(" page.ANS  -  Ctrl-S pauses, Ctrl-K stops", 0), 0u)
        << door.term().screen.row_text(25);
    // The file is all shown once the door sleeps waiting for the key: a key
    // before that would be read by the display and dropped.
    ASSERT_TRUE(door.wait_blocked(rig::deadline_ms(), 0));
    door.term_write("x");
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(door.exit_code(), 0);
    EXPECT_EQ(door.stderr_text(), "");
}

struct ShowCase {
    const char* what;
    std::vector<const char*> files;
    const char* name;
    bool terminal;
    int code;
    const char* said; // on stderr
};

void PrintTo(const ShowCase& c, std::ostream* os) { *os << c.what; }

class ShowOnStderr : public ::testing::TestWithParam<ShowCase> {};

TEST_P(ShowOnStderr, SaysWhatItShowedOrTried)
{
    RIG_REQUIRE_PTY();
    const ShowCase& c = GetParam();
    rig::TempDir dir;
    for (const char* f : c.files) dir.write(f, std::string("shown: ") + f + "\r\n");
    rig::DoorProcess door(show_in(dir, c.name, c.terminal));
    ASSERT_TRUE(door.started()) << door.start_error();
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms())) << door.stderr_text();
    EXPECT_EQ(door.exit_code(), c.code);
    EXPECT_EQ(door.stderr_text(), std::string(c.said) + "\n");
    // A missing file draws nothing, on a terminal or off it.
    if (c.code != 0) {
        EXPECT_EQ(door.term().bytes, "");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ShowOnStderr,
    ::testing::Values(
        ShowCase {"headless, as found", {"PAGE.ASC", "page.MUS"}, "page", false, 0,
                  "corvchat: --show page: showing PAGE.ASC"},
        ShowCase {"headless, a dotted name", {"notes.txt"}, "notes.txt", false, 0,
                  "corvchat: --show notes.txt: showing notes.txt"},
        ShowCase {"missing, every candidate", {"page.MUS", "pager"}, "page", true, 1,
                  "corvchat: --show page: no such display file (tried page.ANS, page.ASC, page)"},
        ShowCase {"missing, a dotted name is the only one", {"notes"}, "notes.txt", true, 1,
                  "corvchat: --show notes.txt: no such display file (tried notes.txt)"},
        ShowCase {"a directory is no file", {"page/x"}, "page", false, 1,
                  "corvchat: --show page: no such display file (tried page.ANS, page.ASC, page)"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

} // namespace
