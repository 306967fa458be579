// The monitor's files: notes.log read from its mark under a shared lock (a
// note being written is read later, never seen in part or waited for), links and other
// kinds of file refused, the read bounded; the state file made 0600 in a
// 0700 folder and replaced whole, where XDG_STATE_HOME or HOME says.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "host/monitor_notes.h"
#include "rig/door_process.h"
#include "rig/temp_dir.h"

namespace {

// Checks reading of the notes log and keeping of the monitor's state file, against real files in
// temporary folders. A read starts from a mark of folder, offset and inode, and gives back the
// text with the offset it really began at, so most read tests build a mark and compare both. The
// lock test runs the reader in a thread against a writer that holds the file. The state tests
// share a fixture that puts the environment back, since they change HOME and XDG_STATE_HOME for
// the whole process.
const std::string note_a = "1996-01-01T12:03:00+00:00 node 1 ANN LEE\n  reason: Need help\n  > one\n\n";
const std::string note_b = "1996-01-01T12:04:00+00:00 node 2 BOB\n  reason: x\n  > two\n\n";

std::uint64_t inode_of(const std::string& path)
{
    // Gives 0 when the file cannot be examined. stat follows a symbolic link, so this would be the
    // target's inode.
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<std::uint64_t>(st.st_ino) : 0;
}

TEST(MonitorNotesFile, ReadFromTheMarkOrFromTheStart)
{
    rig::TempDir dir;
    const std::string path = dir.path("notes.log");
    EXPECT_FALSE(host_notes_read(NotesMark {dir.path(), 0, 0}).present) << "no notes.log yet";
    dir.write("notes.log", note_a + note_b);
    const std::uint64_t ino = inode_of(path);

    // note_a is 70 bytes and note_b 58, so the file has 128. An offset of 128 is still valid and
    // yields empty text, while 129 lies past the end and restarts at 0, as does a mark whose inode
    // is not the file's.
    struct Case {
        const char* name;
        NotesMark mark;
        std::uint64_t from;
    } cases[] = {
        {"never_read", {dir.path(), 0, 0}, 0},
        {"after_the_first", {dir.path(), note_a.size(), ino}, note_a.size()},
        {"all_read", {dir.path(), note_a.size() + note_b.size(), ino}, note_a.size() + note_b.size()},
        {"another_inode", {dir.path(), note_a.size(), ino + 1}, 0},
        {"past_the_end", {dir.path(), note_a.size() + note_b.size() + 1, ino}, 0},
    };
    for (const Case& c : cases) {
        const NotesRead got = host_notes_read(c.mark);
        EXPECT_TRUE(got.present) << c.name;
        EXPECT_EQ(got.inode, ino) << c.name;
        EXPECT_EQ(got.from, c.from) << c.name;
        EXPECT_EQ(got.text, (note_a + note_b).substr(c.from)) << c.name;
    }
}

TEST(MonitorNotesFile, LinksAndOtherKindsAreNotRead)
{
    rig::TempDir dir, elsewhere;
    elsewhere.write("notes.log", note_a);
    ASSERT_EQ(symlink(elsewhere.path("notes.log").c_str(), dir.path("notes.log").c_str()), 0);
    const NotesRead link = host_notes_read(NotesMark {dir.path(), 0, 0});
    EXPECT_FALSE(link.present) << "a symbolic link";
    EXPECT_NE(link.why.find("is a symbolic link"), std::string::npos) << link.why;
    rig::TempDir fifo;
    ASSERT_EQ(mkfifo(fifo.path("notes.log").c_str(), 0600), 0);
    const NotesRead pipe = host_notes_read(NotesMark {fifo.path(), 0, 0});
    EXPECT_FALSE(pipe.present) << "a FIFO (and no hang)";
    EXPECT_NE(pipe.why.find("is not a plain file"), std::string::npos) << pipe.why;
    rig::TempDir folder;
    ASSERT_EQ(mkdir(folder.path("notes.log").c_str(), 0700), 0);
    EXPECT_FALSE(host_notes_read(NotesMark {folder.path(), 0, 0}).present) << "a folder";
    // No notes yet is nothing to tell.
    rig::TempDir empty;
    EXPECT_EQ(host_notes_read(NotesMark {empty.path(), 0, 0}).why, "");
}

TEST(MonitorNotesFile, ABigTailIsReadInBoundedParts)
{
    rig::TempDir dir;
    // Ends between 1 and 70 bytes over the bound, so the read has to stop short. The cut is by
    // bytes and may fall inside a note.
    std::string text;
    while (text.size() <= notes_read_max) text += note_a;
    dir.write("notes.log", text);
    const NotesRead got = host_notes_read(NotesMark {dir.path(), 0, 0});
    EXPECT_EQ(got.text.size(), notes_read_max);
    EXPECT_EQ(got.text, text.substr(0, notes_read_max));
}

// A note being written (the writer holds the lock, half of it written) is
// never seen in part, and never waited for: anyone who may read notes.log may
// lock it, and the monitor must keep drawing and taking keys. The read says
// the file is locked; once the lock goes, the next read has the note whole.
TEST(MonitorNotesFile, ALockedFileIsReportedAtOnceAndReadWholeLater)
{
    rig::TempDir dir;
    const std::string path = dir.path("notes.log");
    dir.write("notes.log", note_a);
    const int writer = open(path.c_str(), O_WRONLY | O_APPEND);
    ASSERT_GE(writer, 0);
    ASSERT_EQ(flock(writer, LOCK_EX), 0);
    const std::string half = note_b.substr(0, 20);
    ASSERT_EQ(write(writer, half.data(), half.size()), static_cast<ssize_t>(half.size()));

    const NotesMark mark {dir.path(), note_a.size(), inode_of(path)};
    NotesRead got;
    std::atomic<bool> done {false};
    std::thread reader([&] {
        got = host_notes_read(mark);
        done = true;
    });
    for (const long long end = rig::now_ms() + rig::deadline_ms(); !done && rig::now_ms() < end;) usleep(1000);
    const bool answered = done;
    const std::string rest = note_b.substr(20);
    ASSERT_EQ(write(writer, rest.data(), rest.size()), static_cast<ssize_t>(rest.size()));
    ASSERT_EQ(flock(writer, LOCK_UN), 0); // lets a reader that waited go on
    reader.join();
    close(writer);
    ASSERT_TRUE(answered) << "the read waited for the lock";
    EXPECT_TRUE(got.locked);
    EXPECT_FALSE(got.present);
    EXPECT_EQ(got.text, "");

    got = host_notes_read(mark);
    EXPECT_FALSE(got.locked);
    EXPECT_EQ(got.text, note_b);
}

class StateFile : public ::testing::Test {
protected:
    rig::TempDir home;
    std::string saved_state, saved_home;
    // These tell a variable that was unset from one that was set but empty, so TearDown can
    // restore either state.
    bool had_state = false, had_home = false;
    void SetUp() override
    {
        // The value is copied, because a later setenv or unsetenv may invalidate the pointer from
        // getenv.
        if (const char* s = std::getenv("XDG_STATE_HOME")) had_state = true, saved_state = s;
        if (const char* h = std::getenv("HOME")) had_home = true, saved_home = h;
    }
    void TearDown() override
    {
        if (had_state) setenv("XDG_STATE_HOME", saved_state.c_str(), 1);
        else unsetenv("XDG_STATE_HOME");
        if (had_home) setenv("HOME", saved_home.c_str(), 1);
        else unsetenv("HOME");
    }
};

TEST_F(StateFile, WhereItIs)
{
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_STATE_HOME", (home.path() + "/st").c_str(), 1);
    EXPECT_EQ(host_notes_state_path(), home.path() + "/st/corvchat/monitor-state");
    setenv("XDG_STATE_HOME", "relative/st", 1); // not absolute: ignored, as the XDG rules say
    EXPECT_EQ(host_notes_state_path(), home.path() + "/.local/state/corvchat/monitor-state");
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(host_notes_state_path(), home.path() + "/.local/state/corvchat/monitor-state");
    unsetenv("HOME");
    // With neither variable there is no place for the file: the path is empty, and saving to it
    // must fail with a reason.
    EXPECT_EQ(host_notes_state_path(), "");
    std::string why;
    EXPECT_FALSE(host_notes_state_save("", "x", why));
    EXPECT_FALSE(why.empty());
}

TEST_F(StateFile, MadePrivateAndReplacedWhole)
{
    const std::string path = home.path() + "/.local/state/corvchat/monitor-state";
    EXPECT_EQ(host_notes_state_load(path), "") << "none yet";
    std::string why;
    // The home is a fresh folder, so this save also has to make every folder on the way down to
    // the file.
    ASSERT_TRUE(host_notes_state_save(path, "1 2 /a\n", why)) << why;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    // The mask drops the file type bits; the comparison is exact, so a mode such as 0644 fails.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((home.path() + "/.local/state/corvchat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(host_notes_state_load(path), "1 2 /a\n");

    // A reader holding the old file keeps it whole: the new one is another file.
    const int old_fd = open(path.c_str(), O_RDONLY);
    ASSERT_GE(old_fd, 0);
    ASSERT_TRUE(host_notes_state_save(path, "3 4 /b\n5 6 /c\n", why)) << why;
    // Zeroed, and read one byte short of its size, so the text is terminated for the string
    // comparison.
    char buf[64] {};
    EXPECT_EQ(read(old_fd, buf, sizeof buf - 1), 7);
    EXPECT_STREQ(buf, "1 2 /a\n");
    close(old_fd);
    EXPECT_EQ(host_notes_state_load(path), "3 4 /b\n5 6 /c\n");
    // No temporary file left beside it.
    std::string names;
    if (DIR* d = opendir((home.path() + "/.local/state/corvchat").c_str())) {
        while (const dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names += std::string(e->d_name) + " ";
        closedir(d);
    }
    // Compares the whole listing, so any extra entry fails, and so does a folder that could not be
    // opened, which leaves names empty.
    EXPECT_EQ(names, "monitor-state ");
}

TEST_F(StateFile, AFolderThatCannotBeMadeIsSaid)
{
    // A regular file in the folder's place stops its creation whatever the user's rights, which a
    // permission bit would not do for root.
    home.write("blocker", "a file where the folder would go");
    std::string why;
    EXPECT_FALSE(host_notes_state_save(home.path() + "/blocker/corvchat/monitor-state", "1 2 /a\n", why));
    EXPECT_NE(why.find("blocker"), std::string::npos) << why;
}

// A state folder that someone else may write to (or that is not this
// user's own) is refused as the run folder is: whoever may write there
// could plant a state file, or a link in its place. Nothing is read from it
// and nothing written to it, and the reason names the folder.
void expect_refused(const std::string& folder, const std::string& reason)
{
    const std::string path = folder + "/monitor-state";
    std::ofstream(path, std::ios::binary) << "0 0 /planted\n";
    std::string why;
    EXPECT_FALSE(host_notes_state_folder_trusted(path, why));
    EXPECT_EQ(host_notes_state_load(path), "") << "the planted state was read";
    why.clear();
    EXPECT_FALSE(host_notes_state_save(path, "1 2 /a\n", why));
    EXPECT_EQ(why, "state folder " + folder + " refused: " + reason);
    EXPECT_EQ(rig::read_file(path), "0 0 /planted\n");
}

TEST_F(StateFile, AFolderOthersMayWriteToIsRefused)
{
    const struct {
        const char* name;
        mode_t mode;
        const char* reason;
    } cases[] = {
        {"anybody", 0777, "others may write to it"},
        {"the sticky /tmp kind", 01777, "others may write to it"},
        {"its group", 0770, "its group may write to it"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = home.path() + "/state-" + std::to_string(c.mode);
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        expect_refused(folder, c.reason);
    }
    // A link, even to a private folder of this user's.
    const std::string own = home.path() + "/own";
    ASSERT_EQ(mkdir(own.c_str(), 0700), 0);
    ASSERT_EQ(symlink(own.c_str(), (home.path() + "/linked").c_str()), 0);
    expect_refused(home.path() + "/linked", "it is a symbolic link");
}

TEST_F(StateFile, AnotherUsersFolderIsRefused)
{
    if (geteuid() != 0) GTEST_SKIP() << "making a folder another user owns needs root";
    const std::string folder = home.path() + "/theirs";
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    std::ofstream(folder + "/monitor-state", std::ios::binary) << "";
    ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    expect_refused(folder, "it is owned by another user (uid 65534)");
}

} // namespace
