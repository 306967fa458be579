// The shared log append: where appending starts, errors, and many writers.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <fcntl.h>
#include <fstream>
#include <grp.h>
#include <sstream>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/append_file.h"
#include "host/caller_line.h"
#include "host/host.h"
#include "rig/door_process.h"
#include "rig/temp_dir.h"

namespace {

class AppendFile : public ::testing::Test {
protected:
    std::string dir;
    std::string path;
    void SetUp() override
    {
        char tmpl[] = "/tmp/corv-append-XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/page.log";
    }
    void TearDown() override
    {
        chmod(dir.c_str(), 0755);
        std::string cmd = "rm -rf " + dir;
        [[maybe_unused]] int rc = std::system(cmd.c_str());
    }
    std::string contents() const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void put(const std::string& bytes) const { std::ofstream(path, std::ios::binary) << bytes; }
};

TEST_F(AppendFile, CreatesThenAppends)
{
    EXPECT_EQ(host_append_locked(path.c_str(), "one\r\n"), 0);
    EXPECT_EQ(host_append_locked(path.c_str(), "two\r\n"), 0);
    EXPECT_EQ(contents(), "one\r\ntwo\r\n");
}

TEST_F(AppendFile, StartsAtTheFirstCtrlZOfTheLast128Bytes)
{
    const struct { std::string before, after; } cases[] = {
        {"old\r\n\x1a", "old\r\nnew\r\n"},
        {"old\r\n\x1a\x1a\x1a junk after", "old\r\nnew\r\n"},
        {std::string(200, 'a') + "\x1a", std::string(200, 'a') + "new\r\n"},
        // A Ctrl-Z further back than 128 bytes is text like any other.
        {"\x1a" + std::string(200, 'b'), "\x1a" + std::string(200, 'b') + "new\r\n"},
    };
    for (const auto& c : cases) {
        put(c.before);
        EXPECT_EQ(host_append_locked(path.c_str(), "new\r\n"), 0);
        EXPECT_EQ(contents(), c.after);
    }
}

TEST_F(AppendFile, ReportsTheErrorNumber)
{
    if (geteuid() == 0) {
        // root writes anywhere; a directory in the file's place still fails.
        mkdir(path.c_str(), 0755);
        EXPECT_EQ(host_append_locked(path.c_str(), "x\r\n"), EISDIR);
        return;
    }
    chmod(dir.c_str(), 0555);
    EXPECT_EQ(host_append_locked(path.c_str(), "x\r\n"), EACCES);
}

// Runs host_append_locked in a child whose files may not grow past limit
// bytes, as on a full disk: its result.
int append_limited(const std::string& path, std::string_view line, rlim_t limit)
{
    const pid_t pid = fork();
    if (pid == 0) {
        signal(SIGXFSZ, SIG_IGN); // as the door has it: EFBIG, not death
        const rlimit r {limit, limit};
        setrlimit(RLIMIT_FSIZE, &r);
        _exit(host_append_locked(path.c_str(), line));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(AppendFile, LineWrittenWholeOrNotAtAll)
{
    const std::string line = "12/24/2026 9:35 ANN LEE help\r\n";
    const struct {
        const char* name;
        std::string before;
        rlim_t limit;
        std::string after;
    } cases[] = {
        {"room for part of the line", "old\r\n", 12, "old\r\n"},
        {"no room at all", "old\r\n", 5, "old\r\n"},
        // The line began at the Ctrl-Z: cut back there, the text reads the same.
        {"from a Ctrl-Z", "old\r\n\x1a junk", 10, "old\r\n"},
        {"an empty file stays", "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put(c.before);
        EXPECT_EQ(append_limited(path, line, c.limit), EFBIG);
        EXPECT_EQ(contents(), c.after);
        // The next line, with room, follows whole lines only.
        EXPECT_EQ(host_append_locked(path.c_str(), line), 0);
        EXPECT_EQ(contents(), c.after + line);
    }
}

TEST_F(AppendFile, NoFileLeftByAFailedFirstLine)
{
    EXPECT_EQ(append_limited(path, "x\r\n", 0), EFBIG);
    EXPECT_NE(access(path.c_str(), F_OK), 0);
}

TEST_F(AppendFile, SymbolicLinkIsNotFollowed)
{
    // The Ctrl-Z rule carried into another file would cut it after its Ctrl-Z.
    const std::string target = dir + "/other.txt";
    const struct {
        const char* name;
        bool target_exists;
    } cases[] = {{"to a file", true}, {"dangling", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(path.c_str());
        unlink(target.c_str());
        if (c.target_exists) std::ofstream(target, std::ios::binary) << "keep\x1a and this";
        ASSERT_EQ(symlink(target.c_str(), path.c_str()), 0);
        EXPECT_EQ(host_append_locked(path.c_str(), "x\r\n"), ELOOP);
        std::ifstream in(target, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        EXPECT_EQ(ss.str(), c.target_exists ? "keep\x1a and this" : "");
        EXPECT_EQ(access(target.c_str(), F_OK) == 0, c.target_exists);
    }
}

// Until the process sleeps waiting for the lock (in the host's wait between
// tries, or in flock() itself), or ms pass.
bool waits_for_lock(pid_t pid, int ms)
{
    const std::string path = "/proc/" + std::to_string(pid) + "/syscall";
    const long long end = rig::now_ms() + ms;
    for (;;) {
        const long call = std::strtol(rig::read_file(path).c_str(), nullptr, 10);
        if (call == SYS_flock || call == SYS_ppoll) return true;
        if (rig::now_ms() >= end) return false;
        poll(nullptr, 0, 1);
    }
}

// A child's exit code once it ended, or -1 when it still ran after ms (it is
// killed then): an append that waits for ever fails instead of hanging.
int exit_code_within(pid_t pid, int ms)
{
    const long long end = rig::now_ms() + ms;
    for (;;) {
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        if (rig::now_ms() >= end) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return -1;
        }
        poll(nullptr, 0, 5);
    }
}

// A writer that waited for the lock while the file was removed (a failed
// first line) or replaced writes to the file the path names now.
TEST_F(AppendFile, WaiterFollowsThePathNotTheOldFile)
{
    for (const bool replace : {false, true}) {
        SCOPED_TRACE(replace ? "replaced" : "removed");
        put("old\r\n");
        const int held = open(path.c_str(), O_RDWR);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_EX), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(held); // the lock stays with the test's descriptor
            // Waits for as long as the test takes to let go.
            _exit(host_append_locked(path.c_str(), "new\r\n", 10 * rig::deadline_ms()));
        }
        EXPECT_TRUE(waits_for_lock(pid, rig::deadline_ms()));
        unlink(path.c_str());
        if (replace) put("fresh\r\n");
        close(held); // the lock goes with the last descriptor
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(contents(), replace ? "fresh\r\nnew\r\n" : "new\r\n");
    }
}

// Anyone who can read a log can lock it, a shared lock on a read-only
// descriptor included: the append gives up after its wait, writing nothing,
// instead of stopping the door (and every node) for as long as the lock stays.
TEST_F(AppendFile, AForeignLockIsWaitedForABoundedTime)
{
    const struct {
        const char* name;
        int open_flags;
        int lock;
        int wait_ms;
    } cases[] = {
        {"a reader's shared lock", O_RDONLY, LOCK_SH, 100},
        {"an exclusive lock, the usual wait", O_RDWR, LOCK_EX, host_append_lock_wait_ms},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("old\r\n");
        const int held = open(path.c_str(), c.open_flags);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, c.lock), 0);
        const pid_t pid = fork();
        if (pid == 0) _exit(host_append_locked(path.c_str(), "new\r\n", c.wait_ms));
        EXPECT_EQ(exit_code_within(pid, c.wait_ms + rig::deadline_ms()), EWOULDBLOCK);
        close(held);
        EXPECT_EQ(contents(), "old\r\n");
    }
}

enum class Stop { sigterm, sigint, sighup, line_hung_up };

// A stop signal or the caller's hang-up during the wait ends it at once (the
// door then ends as anywhere), with nothing written; a lock that nobody lets
// go of never holds the door.
TEST_F(AppendFile, TheDoorsEndCutsTheWaitShort)
{
    const struct {
        const char* name;
        Stop stop;
    } cases[] = {
        {"SIGTERM", Stop::sigterm},
        {"SIGINT", Stop::sigint},
        {"SIGHUP", Stop::sighup},
        {"the caller's line hung up", Stop::line_hung_up},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        put("old\r\n");
        const int held = open(path.c_str(), O_RDONLY);
        ASSERT_GE(held, 0);
        ASSERT_EQ(flock(held, LOCK_SH), 0);
        int line[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
        const pid_t pid = fork();
        if (pid == 0) {
            close(line[0]);
            char name[] = "corvchat";
            char* argv[] = {name, nullptr};
            host_init(1, argv); // the door's signal handling
            HostLineWatch watch;
            watch.in_fd = line[1];
            watch.out_fd = line[1];
            host_set_line_watch(watch);
            _exit(host_append_locked(path.c_str(), "new\r\n", 100 * rig::deadline_ms()));
        }
        close(line[1]);
        ASSERT_TRUE(waits_for_lock(pid, rig::deadline_ms()));
        switch (c.stop) {
        case Stop::sigterm: kill(pid, SIGTERM); break;
        case Stop::sigint: kill(pid, SIGINT); break;
        case Stop::sighup: kill(pid, SIGHUP); break;
        case Stop::line_hung_up: close(line[0]); break;
        }
        EXPECT_EQ(exit_code_within(pid, rig::deadline_ms()), EINTR);
        if (c.stop != Stop::line_hung_up) close(line[0]);
        close(held);
        EXPECT_EQ(contents(), "old\r\n");
    }
}

// Callers' names and reasons are for the sysop (and, with CONSOLEGROUP, the
// group's doors), not for every user of the machine.
TEST_F(AppendFile, CreatedForTheOwnerOrTheConsoleGroupOnly)
{
    const mode_t umask_before = umask(022);
    const group* own = getgrgid(getegid());
    ASSERT_NE(own, nullptr);
    const std::string own_group = own->gr_name;
    const struct {
        const char* name;
        std::string group;
        mode_t mode;
    } cases[] = {
        {"no group", "", 0640},
        // Group-writable whatever the umask: another member's door appends too.
        {"CONSOLEGROUP", own_group, 0660},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        unlink(path.c_str());
        EXPECT_TRUE(host_append_share_with(c.group));
        EXPECT_EQ(host_append_locked(path.c_str(), "x\r\n"), 0);
        struct stat st {};
        ASSERT_EQ(stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.mode);
        EXPECT_EQ(st.st_gid, getegid());
    }
    EXPECT_FALSE(host_append_share_with("corvchat-no-such-group"));
    host_append_share_with("");
    umask(umask_before);
}

// The caller's line, as the door's back end holds it: output queued, which
// the wait's flush hands on first.
CallerLine test_line;
bool test_line_wants_output() { return !test_line.dead; }
void test_line_service(short, short out_events)
{
    if (!(out_events & POLLOUT)) return;
    const char byte = 'x';
    iovec piece {const_cast<char*>(&byte), 1};
    caller_line_move_out(test_line, &piece, 1);
}

// A hang-up that no wait saw (the flush before the wait met it, writing):
// the line is lost, and the wait for the lock ends at once all the same.
TEST_F(AppendFile, ALineFoundGoneByAWriteEndsTheWaitToo)
{
    put("old\r\n");
    const int held = open(path.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_SH), 0);
    int line[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
    close(line[0]); // hung up before the door comes to the log
    const pid_t pid = fork();
    if (pid == 0) {
        char name[] = "corvchat";
        char* argv[] = {name, nullptr};
        host_init(1, argv);
        caller_line_open(test_line, line[1], line[1]);
        caller_line_watch(test_line, test_line_wants_output, nullptr, test_line_service);
        _exit(host_append_locked(path.c_str(), "new\r\n", 100 * rig::deadline_ms()));
    }
    close(line[1]);
    EXPECT_EQ(exit_code_within(pid, rig::deadline_ms()), EINTR);
    close(held);
    EXPECT_EQ(contents(), "old\r\n");
}

TEST_F(AppendFile, FiftyWritersLeaveFiftyWholeLines)
{
    constexpr int writers = 50;
    std::vector<pid_t> pids;
    for (int i = 0; i < writers; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string line = "node " + std::to_string(i) + " " + std::string(200, char('a' + i % 26)) + "\r\n";
            _exit(host_append_locked(path.c_str(), line) == 0 ? 0 : 1);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string all = contents();
    std::vector<bool> seen(writers, false);
    std::size_t pos = 0;
    int lines = 0;
    while (pos < all.size()) {
        std::size_t end = all.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        std::string line = all.substr(pos, end - pos);
        int node = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "node %d", &node), 1) << line;
        ASSERT_TRUE(node >= 0 && node < writers);
        std::string expected = "node " + std::to_string(node) + " " + std::string(200, char('a' + node % 26));
        EXPECT_EQ(line, expected);
        seen[static_cast<std::size_t>(node)] = true;
        ++lines;
        pos = end + 2;
    }
    EXPECT_EQ(lines, writers);
    for (bool s : seen) EXPECT_TRUE(s);
}

} // namespace
