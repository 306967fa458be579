// Display files: which variant is chosen, the missing-file line, pause and
// abort keys from either side, the colour afterwards, and files that are
// not what a display file should be.
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <dirent.h>
#include <sys/fsuid.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "door_fixture.h"

namespace {

// Runs door_display_file on files in a scratch directory that SetUp creates and makes the current
// one, so bare names such as page resolve there. A test prepares files, graphics mode, colour and
// waiting keys first, since the call returns only when the display has ended or been stopped; then
// it compares the bytes sent to the caller with the console and the door's state. Two table-driven
// suites share the fixture, one for picking a file and one for keys. TearDown goes back to the old
// directory before it deletes the scratch one.
class DisplayFile : public DoorTest {
protected:
    std::string dir;
    std::string old_cwd;

    void SetUp() override
    {
        // The base call comes first because it replaces door with a fresh DoorState, which would
        // undo a status_line_on set earlier.
        DoorTest::SetUp();
        door.status_line_on = false;
        // mkdtemp overwrites the X's in place, so the template has to be a writable array.
        char tmpl[] = "/tmp/corv_display_XXXXXX";
        dir = mkdtemp(tmpl);
        char cwd[4096];
        old_cwd = getcwd(cwd, sizeof cwd);
        ASSERT_EQ(chdir(dir.c_str()), 0);
    }
    void TearDown() override
    {
        // getcwd fails in a directory that has been removed, and the next SetUp calls it.
        ASSERT_EQ(chdir(old_cwd.c_str()), 0);
        remove_tree(dir);
        DoorTest::TearDown();
    }

    // Works depth first, since rmdir takes only an empty directory. What opendir refuses goes to
    // unlink, which needs no permission on the file itself, so a FIFO or a file of mode 0 is
    // deleted too.
    static void remove_tree(const std::string& path)
    {
        if (DIR* d = opendir(path.c_str())) {
            while (const dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name != "." && name != "..") remove_tree(path + "/" + name);
            }
            closedir(d);
            rmdir(path.c_str());
        } else {
            unlink(path.c_str());
        }
    }

    static void write_file(const std::string& name, const std::string& bytes)
    {
        // The temporary stream closes at the end of the statement, so the bytes are in the file
        // before a display opens it.
        std::ofstream(name, std::ios::binary) << bytes;
    }
};

// The name is the one passed to door_display_file, without any extension that was tried: page, not
// page.ANS.
std::string missing(const std::string& name)
{
    return "File " + name + " missing - please inform sysop\r\n";
}

// ---- choosing the file ----------------------------------------------------

struct Choice {
    const char* what;
    int mode;
    const char* name;
    std::vector<const char*> files; // each holds its own name as text
    std::vector<const char*> dirs;
    const char* shown;              // nullptr: the missing-file line
};

void PrintTo(const Choice& c, std::ostream* os) { *os << c.what; }

class DisplayChoice : public DisplayFile, public ::testing::WithParamInterface<Choice> {};

TEST_P(DisplayChoice, PicksTheVariant)
{
    const Choice& c = GetParam();
    // Directories come first because a file such as sub.d/page needs its parent.
    for (const char* d : c.dirs) ASSERT_EQ(mkdir(d, 0755), 0);
    for (const char* f : c.files) write_file(f, f);
    door.graphics_mode = static_cast<GraphicsMode>(c.mode);

    door_display_file(c.name);

    // No colour was set in this test, so nothing may follow the file's own text.
    EXPECT_EQ(line.sent(), c.shown ? std::string(c.shown) : missing(c.name));
    EXPECT_FALSE(door.local_ansi) << "restored";
}

// Rows with several files fix the order, and rows with fewer show what comes next. In mode 4,
// taking away page.MUS, then page.ANS, then page.ASC moves the choice down to the bare page. In
// modes 5 and 9 page.MUS loses to page.ANS but is still found when it stands alone.
const Choice choices[] = {
    {"mode 3 with only page.ASC", 3, "page", {"page.ASC"}, {}, "page.ASC"},
    {"mode 3 with no page file", 3, "page", {"other.ANS"}, {}, nullptr},
    {"mode 3 prefers .ANS", 3, "page", {"page", "page.ASC", "page.ANS"}, {}, "page.ANS"},
    {"mode 4 tries .MUS first", 4, "page", {"page", "page.ASC", "page.ANS", "page.MUS"}, {},
     "page.MUS"},
    {"mode 4 then .ANS", 4, "page", {"page", "page.ASC", "page.ANS"}, {}, "page.ANS"},
    {"mode 4 then .ASC", 4, "page", {"page", "page.ASC"}, {}, "page.ASC"},
    {"mode 4 then the bare name", 4, "page", {"page"}, {}, "page"},
    {"mode 2 skips .ANS", 2, "page", {"page.ANS", "page.ASC"}, {}, "page.ASC"},
    {"mode 1 takes the bare name only", 1, "page", {"page.ASC"}, {}, nullptr},
    {"mode 0 takes the bare name", 0, "page", {"page", "page.ANS"}, {}, "page"},
    {"mode 5 (RIP) starts at .ANS", 5, "page", {"page.MUS", "page.ANS"}, {}, "page.ANS"},
    {"mode 9 chooses like 5", 9, "page", {"page.MUS", "page.ANS"}, {}, "page.ANS"},
    {"mode 9 falls back like 5", 9, "page", {"page.MUS"}, {}, "page.MUS"},
    {"letter case does not matter", 3, "page", {"PAGE.ANS"}, {}, "PAGE.ANS"},
    {"nor in the extension", 3, "page", {"page.ans"}, {}, "page.ans"},
    {"a name with a dot is used as given", 3, "page.txt", {"page.txt", "page.ANS"}, {},
     "page.txt"},
    {"a dotted name gets no extension", 3, "page.txt", {"page.txt.ANS"}, {}, nullptr},
    {"a dotted directory counts as a dot", 3, "sub.d/page", {"sub.d/page", "sub.d/page.ANS"},
     {"sub.d"}, "sub.d/page"},
    {"a directory named page.ans is missing", 3, "page", {}, {"page.ans"}, nullptr},
    {"a directory is passed over", 3, "page", {"page.ASC"}, {"page.ANS"}, "page.ASC"},
};

INSTANTIATE_TEST_SUITE_P(Candidates, DisplayChoice, ::testing::ValuesIn(choices));

TEST_F(DisplayFile, MissingFileLineGoesThroughTheInterpreterAndKeepsTheColour)
{
    door_set_fore(14);
    // Drops whatever door_set_fore sent, leaving only the display's bytes to compare.
    line.sent().clear();
    door_display_file("notavail");
    EXPECT_EQ(line.sent(), missing("notavail"));
    EXPECT_EQ(row(1), "File notavail missing - please inform sysop\n");
    EXPECT_EQ(console_where_y(), 2);
    EXPECT_EQ(door.cur_fore, 14);
    EXPECT_EQ(console_attr(), 0x0E);
}

// ---- what is shown -------------------------------------------------------

TEST_F(DisplayFile, StopsAtTheFirstCtrlZ)
{
    write_file("page.ANS", "\x1b[1;32mHello\r\nthere\x1a\x1b[31mSAUCE00 after");
    door.graphics_mode = GraphicsMode::ansi;
    door_display_file("page");
    // The door's own colour was not changed beforehand, so no ESC[0m follows the text as it does
    // in the next test.
    EXPECT_EQ(line.sent(), "\x1b[1;32mHello\r\nthere");
    EXPECT_EQ(console_dump_text(1, 3), "Hello\nthere\n\n");
    // Bold green, 1;32, is 8 + 2 = 0x0A. Had the sequence behind the Ctrl-Z been drawn, its 31
    // would have made this red.
    EXPECT_EQ(console_attr() & 0x0F, 0x0A) << "the file's colour is left on the console";
}

TEST_F(DisplayFile, CompleteDisplayEndsInNormalFore)
{
    write_file("page", "\x1b[1;31mred");
    // A colour other than 7 gives the end of the display something to change; that change is the
    // ESC[0m expected below.
    door_set_fore(3);
    line.sent().clear();
    door_display_file("page");
    EXPECT_EQ(line.sent(), "\x1b[1;31mred\x1b[0m");
    EXPECT_EQ(door.cur_fore, 7);
    EXPECT_EQ(console_attr(), 0x07);
}

TEST_F(DisplayFile, ReadsFarPastOneBuffer)
{
    std::string text;
    // Adds up to 20890 bytes: 10 lines of 8, 90 of 9, 900 of 10 and 1000 of 11.
    for (int i = 0; i < 2000; ++i) text += "line " + std::to_string(i) + "\r\n";
    write_file("big.txt", text);
    door_display_file("big.txt");
    EXPECT_EQ(line.sent(), text);
    // The last CR LF leaves the cursor on row 24 of the window, so the last line stands one row
    // above.
    EXPECT_EQ(row(23), "line 1999\n");
}

// ---- keys --------------------------------------------------------------

TEST_F(DisplayFile, OtherKeysAreReadAndDropped)
{
    // Ten characters give more key looks than the four waiting keys need, so both queues must be
    // empty afterwards.
    write_file("page", "0123456789");
    host_push_keys("xyz");
    line.type("q");
    door_display_file("page");
    EXPECT_EQ(line.sent(), "0123456789");
    EXPECT_FALSE(host_key_waiting());
    EXPECT_TRUE(line.unread().empty());
}

// The keys wait before the display starts, and one is taken ahead of each character. With abc and
// Ctrl-K, the a goes before 0, b before 1 and c before 2; Ctrl-K is found before 3, so 012 is
// shown.
struct KeyCase {
    const char* what;
    const char* local;  // typed at the console
    const char* remote; // typed by the caller
    const char* shown;  // what the caller receives of "0123456789"
    bool aborted;
};

void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.what; }

class DisplayKeys : public DisplayFile, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(DisplayKeys, PauseAndAbort)
{
    const KeyCase& c = GetParam();
    write_file("page", "0123456789");
    door_set_fore(14);
    line.sent().clear();
    host_push_keys(c.local);
    line.type(c.remote);

    door_display_file("page");

    // A complete display goes from colour 14 back to normal and so sends ESC[0m; an abort sends
    // only a line end and keeps 14.
    EXPECT_EQ(line.sent(), std::string(c.shown) + (c.aborted ? "\r\n" : "\x1b[0m"));
    EXPECT_EQ(console_dump_text(1, 1), std::string(c.shown) + "\n");
    EXPECT_EQ(console_where_y(), c.aborted ? 2 : 1) << "an empty line follows an abort";
    EXPECT_EQ(door.cur_fore, c.aborted ? 14 : 7);
    EXPECT_FALSE(door.local_ansi);
}

// The literal for Ctrl-S and a is split because a is a hex digit and would otherwise join the \x13
// escape.
const KeyCase key_cases[] = {
    {"Ctrl-S then a key pauses and resumes", "\x13" "a", "", "0123456789", false},
    {"the resuming key may come from the caller", "\x13", "a", "0123456789", false},
    {"Ctrl-K aborts before the character it meets", "abc\x0b", "", "012", true},
    {"Ctrl-C aborts too", "a\x03", "", "0", true},
    {"the caller's Ctrl-C aborts", "", "ab\x03", "01", true},
    {"Ctrl-S then Ctrl-K aborts", "\x13\x0b", "", "", true},
    {"Ctrl-S then the caller's Ctrl-C aborts", "\x13", "\x03", "", true},
};

INSTANTIATE_TEST_SUITE_P(Keys, DisplayKeys, ::testing::ValuesIn(key_cases));

TEST_F(DisplayFile, AbortLeavesTheFilesColour)
{
    write_file("page", "\x1b[0;31mred text");
    // Ten keys cover the ten characters before the space: seven of the colour sequence and three
    // of red. Ctrl-K then meets the space.
    host_push_keys("abcdefghij\x0b");
    door_display_file("page");
    EXPECT_EQ(console_attr(), 0x04);
    // A colour sequence inside the file changes the console's attribute but not the door's record
    // of its own colour.
    EXPECT_EQ(door.cur_fore, 7);
    EXPECT_EQ(line.sent(), "\x1b[0;31mred\r\n");
}

// ---- files that are not what a display file should be ------------------

TEST_F(DisplayFile, NulBytesAreDrawnAndSent)
{
    write_file("page", std::string(1000, '\0'));
    door_display_file("page");
    EXPECT_EQ(line.sent(), std::string(1000, '\0'));
    // 1000 characters are 12 full rows of 80 and 40 more, so the cursor stands in column 41 of row
    // 13.
    EXPECT_EQ(console_where_x(), 41);
    EXPECT_EQ(console_where_y(), 13);
}

TEST_F(DisplayFile, OverlongSequenceIsSentWhole)
{
    const std::string seq = "\x1b[" + std::string(300, '3') + "mafter";
    write_file("page", seq);
    door_display_file("page");
    EXPECT_EQ(line.sent(), seq);
    // The 255 characters fill three rows and 15 columns of the fourth; the line end moves to row
    // 5.
    EXPECT_EQ(console_where_y(), 5) << "255 kept characters and a line end, then the text";
    EXPECT_EQ(row(5), "after\n");
}

TEST_F(DisplayFile, FifoIsMissingInsteadOfBlocking)
{
    // Opening a FIFO for reading waits for a writer that never comes.
    ASSERT_EQ(mkfifo("page.ANS", 0644), 0);
    // The next candidate after .ANS, so passing over the FIFO shows as this text and not as the
    // missing-file line.
    write_file("page.ASC", "ascii");
    door.graphics_mode = GraphicsMode::ansi;
    door_display_file("page");
    EXPECT_EQ(line.sent(), "ascii");
}

TEST_F(DisplayFile, UnreadableFileIsMissing)
{
    write_file("page.ANS", "secret");
    ASSERT_EQ(chmod("page.ANS", 0), 0);
    // mkdtemp creates the directory with mode 0700. Other users must be able to search it, or the
    // refusal would come from the directory and not from the file's mode.
    ASSERT_EQ(chmod(dir.c_str(), 0755), 0);
    // Root reads any file; check as an ordinary user would be checked.
    const int old_fsuid = setfsuid(65534);
    door.graphics_mode = GraphicsMode::ansi;
    door_display_file("page");
    // Restored before TearDown, which has to delete entries in a directory only its owner may
    // write.
    setfsuid(static_cast<uid_t>(old_fsuid));
    EXPECT_EQ(line.sent(), missing("page"));
}

// The display ends the process with the error number as exit status, so EXPECT_EXIT runs it in a
// child process and the test program goes on.
TEST_F(DisplayFile, ReadErrorEndsWithTheErrorNumber)
{
    // Reading a process's own memory at offset 0 fails with EIO after the
    // open succeeded: a read error in the middle of a display.
    EXPECT_EXIT(door_display_file("/proc/self/mem"), ::testing::ExitedWithCode(EIO), "");
}

TEST_F(DisplayFile, TenMegabytesInBoundedMemory)
{
    // Without local mode the test line would collect all the sent bytes in memory and spoil the
    // measurement.
    door.local_mode = true;
    std::string chunk;
    for (int i = 0; i < 64; ++i) chunk += "\x1b[1;3" + std::to_string(i % 8) + "m\xdb\xdb\xb2\xb1\xb0 ";
    {
        std::ofstream out("big.ANS", std::ios::binary);
        // A chunk is 64 pieces of 13 bytes, 832 in all, so the loop stops at the first multiple of
        // 832 that reaches 10 MB. The enclosing block closes the file before it is displayed.
        for (std::size_t n = 0; n < 10u * 1024 * 1024; n += chunk.size()) out << chunk;
    }
    rusage before {};
    // ru_maxrss is a high-water mark, so the difference is only what the display adds to the
    // earlier peak. The limit of 4 MB is well below the file's 10.
    getrusage(RUSAGE_SELF, &before);
    door_display_file("big.ANS");
    rusage after {};
    getrusage(RUSAGE_SELF, &after);
    EXPECT_LT(after.ru_maxrss - before.ru_maxrss, 4 * 1024) << "kilobytes of peak growth";
    EXPECT_EQ(line.sent(), "") << "local mode sends nothing";
}

} // namespace
