// Unread notes: where a notes.log is read from, the notes in what was read
// (whole lines only), and the monitor's state lines written and read back.
#include <gtest/gtest.h>

#include <ostream>

#include "common/unread_notes.h"

namespace {

// One call of notes_read_from: a stored mark (folder, offset, inode), the inode and size the log
// has now, and the offset reading must start from. The stored offset holds only while the inode is
// the same and the size has not dropped below it; otherwise reading starts at 0.
struct FromCase {
    const char* name;
    NotesMark mark;
    std::uint64_t inode, size, from;
};
void PrintTo(const FromCase& c, std::ostream* os) { *os << c.name; }

class ReadFrom : public ::testing::TestWithParam<FromCase> {};

TEST_P(ReadFrom, TheOffsetOrTheStart)
{
    const FromCase& c = GetParam();
    EXPECT_EQ(notes_read_from(c.mark, c.inode, c.size), c.from);
}

// With offset 100 and inode 7 stored, a size of 250 or of exactly 100 keeps 100, while 99 gives 0.
// Inode 8 gives 0 although the file is long enough.
INSTANTIATE_TEST_SUITE_P(
    UnreadNotes, ReadFrom,
    ::testing::Values(FromCase {"grown", {"/d", 100, 7}, 7, 250, 100},
                      FromCase {"unchanged", {"/d", 100, 7}, 7, 100, 100},
                      FromCase {"shrunk", {"/d", 100, 7}, 7, 99, 0},
                      FromCase {"replaced", {"/d", 100, 7}, 8, 250, 0},
                      FromCase {"never_read", {"/d", 0, 0}, 12, 40, 0}),
    [](const auto& info) { return std::string(info.param.name); });

const std::string first = "2026-12-24T18:03:07+00:00 node 2 ANN LEE\n  reason: Need help\n  > one\n  > two\n\n";
// The hex escapes end where they must because the next character, r or a blank, is no hex digit.
// The reason line holds nothing after its blank, so the parsed reason is empty.
const std::string second = "2026-12-24T18:10:00+00:00 node 11 J\xC3\xB6rg\n  reason: \n  > \xE2\x98\xBA hi\n\n";

struct ParseCase {
    const char* name;
    std::string text;
    std::vector<UnreadNote> notes;
    // Bytes of text up to and including its last newline, which is how far a reader may move its
    // offset.
    std::size_t whole;
};
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class Parse : public ::testing::TestWithParam<ParseCase> {};

TEST_P(Parse, HeadersAndTheirLines)
{
    const ParseCase& c = GetParam();
    // No case expects 99, so a notes_parse that leaves whole unset fails even where 0 is due.
    std::size_t whole = 99;
    EXPECT_EQ(notes_parse(c.text, whole), c.notes);
    EXPECT_EQ(whole, c.whole);
}

const UnreadNote ann {"2026-12-24T18:03:07+00:00 node 2 ANN LEE", "Need help", {"one", "two"}};
const UnreadNote jorg {"2026-12-24T18:10:00+00:00 node 11 J\xC3\xB6rg", "", {"\xE2\x98\xBA hi"}};

// The 36 is the length of the lone header line with its newline; that note is reported before its
// reason has arrived. The 18 counts the stray lines (6 + 11 + 1), which are passed over but still
// count as read.
INSTANTIATE_TEST_SUITE_P(
    UnreadNotes, Parse,
    ::testing::Values(
        ParseCase {"empty", "", {}, 0},
        ParseCase {"one", first, {ann}, first.size()},
        ParseCase {"two_utf8", first + second, {ann, jorg}, first.size() + second.size()},
        // Bytes after the last newline wait for the next read.
        ParseCase {"line_cut_short", first + "2026-12-24T19", {ann}, first.size()},
        ParseCase {"header_alone_so_far", first + "2026-12-24T19:00:00+00:00 node 3 CY\n",
                   {ann, UnreadNote {"2026-12-24T19:00:00+00:00 node 3 CY", "", {}}}, first.size() + 36},
        // Lines of no note (a hand-edited file) are left alone.
        ParseCase {"stray_lines", "stray\n  > orphan\n\n" + first, {ann}, 18 + first.size()}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnreadNotes, StateLinesReadBack)
{
    // The folder comes first in the struct but last in the line, so a blank inside it needs no
    // quoting. The third mark holds the largest 64-bit offset.
    const std::vector<NotesMark> marks {{"/srv/bbs/chat", 1234, 98765}, {"/home/sysop/a door", 0, 0},
                                        {"/x", 18446744073709551615ULL, 1}};
    const std::string text = notes_state_text(marks);
    EXPECT_EQ(text, "1234 98765 /srv/bbs/chat\n0 0 /home/sysop/a door\n18446744073709551615 1 /x\n");
    EXPECT_EQ(notes_state_parse(text), marks);
}

struct StateCase {
    const char* name;
    std::string text;
    std::vector<NotesMark> marks;
};
void PrintTo(const StateCase& c, std::ostream* os) { *os << c.name; }

class StateLines : public ::testing::TestWithParam<StateCase> {};

TEST_P(StateLines, BadLinesLeftOut)
{
    EXPECT_EQ(notes_state_parse(GetParam().text), GetParam().marks);
}

// A last line without its newline is dropped even though it would parse, since it may be cut
// short. A bad line costs only itself: /b is still read after the relative folder.
INSTANTIATE_TEST_SUITE_P(
    UnreadNotes, StateLines,
    ::testing::Values(StateCase {"good", "5 6 /a\n", {{"/a", 5, 6}}},
                      StateCase {"no_newline_at_end", "5 6 /a\n7 8 /b", {{"/a", 5, 6}}},
                      StateCase {"relative_folder", "5 6 a\n7 8 /b\n", {{"/b", 7, 8}}},
                      StateCase {"not_numbers", "x 6 /a\n5 y /a\n-1 2 /a\n", {}},
                      StateCase {"missing_fields", "5\n5 6\n5 6 \n", {}},
                      StateCase {"twice_first_kept", "5 6 /a\n7 8 /a\n", {{"/a", 5, 6}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UnreadNotes, AFolderWithANewlineIsNeverStored)
{
    // Written out, the first folder would read back as two marks, /a and /b. That mark and the one
    // with an empty folder are left out whole, and /c is still written.
    EXPECT_EQ(notes_state_text({{"/a\n9 9 /b", 1, 2}, {"", 3, 4}, {"/c", 5, 6}}), "5 6 /c\n");
}

} // namespace
