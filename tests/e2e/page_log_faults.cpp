// page.log when writing it goes wrong: a full file system (a small tmpfs
// filled up, or else a file-size limit on the door) and a symbolic link in
// page.log's place. A page line goes in whole or not at all, no empty
// page.log is left behind, and a link is refused, its target untouched.
#include "rig/rig.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <string>

namespace {

constexpr const char* clock_text = "1996-01-01 12:03:00";
constexpr const char* page_line = "1/1/1996 12:3 LOCAL  abc\r\n";

// A tmpfs of `kib` KiB on dir, in a mount namespace of this test process's
// own: nothing outside sees it, and it goes with the process at the latest.
class SmallTmpfs {
public:
    SmallTmpfs(const std::string& dir, int kib) : where(dir)
    {
        if (unshare(CLONE_NEWNS) != 0) return;
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return;
        const std::string size = "size=" + std::to_string(kib) + "k";
        mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, size.c_str()) == 0;
    }
    ~SmallTmpfs()
    {
        if (mounted) umount2(where.c_str(), MNT_DETACH);
    }
    SmallTmpfs(const SmallTmpfs&) = delete;
    SmallTmpfs& operator=(const SmallTmpfs&) = delete;
    bool ok() const { return mounted; }

private:
    std::string where;
    bool mounted = false;
};

// Writes name until the file system has no block left.
bool fill_up(const std::string& path)
{
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) return false;
    const std::string block(4096, 'f');
    while (write(fd, block.data(), block.size()) > 0) {
    }
    const bool full = errno == ENOSPC;
    close(fd);
    struct statvfs vfs {};
    return full && statvfs(path.c_str(), &vfs) == 0 && vfs.f_bavail == 0;
}

// Whole CR LF lines of exactly `total` bytes.
std::string whole_lines(std::size_t total)
{
    const std::string line = "12/31/1995 23:59 JOHN DOE earlier page\r\n";
    std::string text;
    while (total - text.size() >= 2 * line.size()) text += line;
    text += std::string(total - text.size() - 2, 'x') + "\r\n";
    return text;
}

// page.log with the earlier text shown as "<earlier>", so that a failure
// reads short.
std::string log_after(const rig::TempDir& dir, const std::string& before)
{
    const std::string log = dir.read("page.log");
    if (!before.empty() && log.rfind(before, 0) == 0) return "<earlier>" + log.substr(before.size());
    return log;
}

// One local call that pages with the reason "abc": the door's exit code.
int page_once(const rig::TempDir& dir, long long file_size_limit, bool fails)
{
    rig::DoorOptions o = rig::door_in(dir);
    o.env = {{"CORVCHAT_FAST", "1"}, {"CORVCHAT_CLOCK", clock_text}};
    o.file_size_limit = file_size_limit;
    rig::DoorProcess door(o);
    EXPECT_TRUE(door.started()) << door.start_error();
    EXPECT_TRUE(door.wait_term_screen("[ENTER] to continue", rig::deadline_ms())) << door.term().screen.text();
    door.term_write("x");
    EXPECT_TRUE(door.wait_term_screen("Enter a reason to chat :", rig::deadline_ms()));
    door.term_write("abc\r");
    if (!fails) {
        EXPECT_TRUE(door.wait_term_screen("Press any key to continue", rig::deadline_ms()))
            << door.term().screen.text();
        door.term_write("x");
    }
    EXPECT_TRUE(door.wait_exit(rig::deadline_ms())) << door.term().screen.text();
    EXPECT_EQ(door.exit_signal(), 0);
    return door.exit_code();
}

enum class Full { tmpfs, size_limit };

struct FullCase {
    const char* name;
    Full how;
    bool had_log;
};

class PageLogFull : public ::testing::TestWithParam<FullCase> {};
void PrintTo(const FullCase& c, std::ostream* os) { *os << c.name; }

TEST_P(PageLogFull, LeavesWholeLinesOnlyAndTheNextPageFollowsThem)
{
    RIG_REQUIRE_PTY();
    const FullCase& c = GetParam();
    rig::TempDir dir;
    std::optional<SmallTmpfs> fs;
    if (c.how == Full::tmpfs) {
        fs.emplace(dir.path(), 256);
        if (!fs->ok()) GTEST_SKIP() << "cannot mount a tmpfs here; the size-limit cases cover it";
    }
    rig::write_local_setup(dir);
    // Ten bytes short of a page: the page line starts in the last room
    // there is and cannot be finished.
    const std::string before = c.had_log ? whole_lines(2 * 4096 - 10) : "";
    if (c.had_log) dir.write("page.log", before);
    long long limit = -1;
    if (c.how == Full::tmpfs) {
        ASSERT_TRUE(fill_up(dir.path("filler")));
    } else {
        limit = static_cast<long long>(before.size()) + 10;
    }

    EXPECT_EQ(page_once(dir, limit, true), c.how == Full::tmpfs ? ENOSPC : EFBIG);
    EXPECT_EQ(dir.exists("page.log"), c.had_log);
    const std::string earlier = c.had_log ? "<earlier>" : "";
    EXPECT_EQ(log_after(dir, before), earlier);

    // With room again, the next page is a line of its own.
    if (c.how == Full::tmpfs) {
        ASSERT_EQ(unlink(dir.path("filler").c_str()), 0);
    }
    EXPECT_EQ(page_once(dir, -1, false), 0);
    EXPECT_EQ(log_after(dir, before), earlier + page_line);
}

INSTANTIATE_TEST_SUITE_P(Disk, PageLogFull,
                         ::testing::Values(FullCase{"FullTmpfs", Full::tmpfs, true},
                                           FullCase{"FullTmpfsNoLogYet", Full::tmpfs, false},
                                           FullCase{"SizeLimit", Full::size_limit, true},
                                           FullCase{"SizeLimitNoLogYet", Full::size_limit, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The Ctrl-Z rule carried through a link would cut its target after its
// Ctrl-Z; a link that points nowhere would make a file there.
TEST(PageLogLink, RefusedWithItsOwnMessageAndTheTargetUntouched)
{
    RIG_REQUIRE_PTY();
    const std::string kept = "keep this\x1a and this too\r\n";
    for (const bool dangling : {false, true}) {
        SCOPED_TRACE(dangling ? "dangling" : "to a file");
        rig::TempDir dir;
        rig::write_local_setup(dir);
        if (!dangling) dir.write("other.txt", kept);
        ASSERT_EQ(symlink("other.txt", dir.path("page.log").c_str()), 0);
        rig::DoorOptions o = rig::door_in(dir);
        o.env = {{"CORVCHAT_FAST", "1"},
                 {"CORVCHAT_CLOCK", clock_text},
                 {"CORVCHAT_SCREEN_DUMP", dir.path("screen.txt")}};
        {
            rig::DoorProcess door(o);
            ASSERT_TRUE(door.started()) << door.start_error();
            ASSERT_TRUE(door.wait_term_screen("[ENTER] to continue", rig::deadline_ms()));
            door.term_write("x");
            ASSERT_TRUE(door.wait_term_screen("Enter a reason to chat :", rig::deadline_ms()));
            door.term_write("abc\r");
            ASSERT_TRUE(door.wait_exit(rig::deadline_ms())) << door.term().screen.text();
            EXPECT_EQ(door.exit_code(), ELOOP);
        }
        rig::ScreenDump dump = rig::read_screen_dump(dir.path("screen.txt"));
        ASSERT_TRUE(dump.ok) << dump.text();
        EXPECT_EQ(dump.count("Fatal error: page.log: Is a symbolic link, not followed"), 1) << dump.text();
        EXPECT_EQ(dir.exists("other.txt"), !dangling);
        EXPECT_EQ(dir.read("other.txt"), dangling ? "" : kept);
    }
}

} // namespace
