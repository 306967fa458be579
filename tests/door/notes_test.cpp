// A note's block in notes.log: header in the call log's form, the reason,
// the lines, CP437 as UTF-8 with control characters as glyphs; the append
// and its call-log line, kept or lost.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "door/door.h"
#include "door/notes.h"
#include "dropfile/field_check.h"
#include "host/host.h"

using namespace corv_test;

namespace {

TEST(NoteBlock, HeaderReasonLinesAndTheEmptyLine)
{
    const HostTime noon {1996, 1, 1, 12, 3, 0, 0, 60};
    const struct {
        const char* name;
        int node;
        std::string caller;
        std::string reason;
        std::vector<Text> lines;
        std::string block;
    } cases[] = {
        {"one line", 1, "ANN LEE", "Need help", {"Call me"},
         "1996-01-01T12:03:00+01:00 node 1 ANN LEE\n  reason: Need help\n  > Call me\n\n"},
        {"three lines, leading and trailing blanks kept", 12, "LOCAL", "abc", {" a", "b ", "c"},
         "1996-01-01T12:03:00+01:00 node 12 LOCAL\n  reason: abc\n  >  a\n  > b \n  > c\n\n"},
        // CP437 letters and box characters become UTF-8; a tab (or any
        // control byte) becomes its glyph, so a line stays one line.
        {"CP437 as UTF-8", 2, "REN\x90 M\x9aLLER", "caf\x82 \xB0\xDB", {"tab\there", "\xE1\xAB"},
         "1996-01-01T12:03:00+01:00 node 2 REN\xC3\x89 M\xC3\x9CLLER\n  reason: caf\xC3\xA9 \xE2\x96\x91\xE2\x96\x88\n"
         "  > tab\xE2\x97\x8Bhere\n  > \xC3\x9F\xC2\xBD\n\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(note_block(noon, c.node, c.caller, c.reason, c.lines), c.block);
    }
}

class NoteAppend : public ::testing::Test {
protected:
    ScratchDir dir;
    HostTime noon {1996, 1, 1, 12, 3, 0, 0, 0};

    void SetUp() override
    {
        door = DoorState {};
        door.node_number = 3;
        door.user_first_name = "ANN";
        door.user_last_name = "LEE";
        host_set_fixed_time(&noon);
    }
    void TearDown() override { host_set_fixed_time(nullptr); }
    // The moment's header prefix as the call log writes it in this zone.
    std::string stamp() const
    {
        const std::string line = note_block(host_local_time(), 3, "", "", {});
        return line.substr(0, line.find(" node "));
    }
};

TEST_F(NoteAppend, KeptAfterEarlierNotesAndTold)
{
    write_file("notes.log", "earlier\n\n");
    ASSERT_EQ(door_append_note("Need help", {"one", "two"}), 0);
    EXPECT_EQ(read_file("notes.log"),
              "earlier\n\n" + stamp() + " node 3 ANN LEE\n  reason: Need help\n  > one\n  > two\n\n");
    ASSERT_EQ(door_append_note("again", {"three"}), 0);
    EXPECT_EQ(read_file("corvchat.log"), stamp() + " node 3 note left in notes.log (2 lines)\n" + stamp() +
                                             " node 3 note left in notes.log (1 line)\n");
}

TEST_F(NoteAppend, ALastNameLeftOutAndNoCallLogWhenOff)
{
    door.user_last_name.clear();
    door.log_file.clear();
    ASSERT_EQ(door_append_note("abc", {"x"}), 0);
    EXPECT_EQ(read_file("notes.log"), stamp() + " node 3 ANN\n  reason: abc\n  > x\n\n");
    struct stat st {};
    EXPECT_NE(stat("corvchat.log", &st), 0) << "LOGFILE OFF writes no call log";
}

// A notes.log that cannot be written loses the note, and the call log says
// why; nothing is written in its place.
TEST_F(NoteAppend, LostNoteToldInTheCallLog)
{
    ASSERT_EQ(mkdir("notes.log", 0700), 0);
    EXPECT_NE(door_append_note("Need help", {"one"}), 0);
    const std::string log = read_file("corvchat.log");
    EXPECT_EQ(log.rfind(stamp() + " node 3 note lost: notes.log: ", 0), 0u) << log;
    EXPECT_EQ(log.find('\n'), log.size() - 1) << "one line: " << log;
}

} // namespace
