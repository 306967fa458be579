// A program run apart from the caller: its output as whole lines, how it
// ended, the limit's kill of its whole group, and what it starts with.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "host/append_file.h"
#include "host/connection.h"
#include "host/detached_run.h"
#include "host/host.h"
#include "rig/rig.h"

namespace {

using Lines = std::vector<std::string>;

TEST(OutputLines, WholeCleanBoundedLines)
{
    const std::string long_line(HostOutputLines::line_limit, 'x');
    const struct {
        const char* name;
        std::vector<std::string> pieces;
        Lines lines;
    } cases[] = {
        {"lines in pieces", {"one\ntw", "o\r\nthr", "ee"}, {"one", "two", "three"}},
        {"an empty line kept", {"a\n\nb\n"}, {"a", "", "b"}},
        {"control bytes shown, tab and UTF-8 kept", {"a\x1b[31mb\tc\x7f\xc3\xa9\n"}, {"a?[31mb\tc?\xc3\xa9"}},
        {"a long line cut, its LF no extra line", {long_line + "\n", long_line + "yz\n"}, {long_line, long_line, "yz"}},
    };
    for (const auto& c : cases) {
        HostOutputLines out;
        Lines got;
        for (const std::string& p : c.pieces)
            for (std::string& l : out.take(p)) got.push_back(std::move(l));
        for (std::string& l : out.finish()) got.push_back(std::move(l));
        EXPECT_EQ(got, c.lines) << c.name;
    }
}

TEST(OutputLines, StopsAfterTheCount)
{
    HostOutputLines out;
    std::string bytes;
    for (int i = 0; i < HostOutputLines::line_count + 20; ++i) bytes += std::to_string(i) + "\n";
    Lines got = out.take(bytes);
    ASSERT_EQ(got.size(), static_cast<std::size_t>(HostOutputLines::line_count) + 1);
    EXPECT_EQ(got.front(), "0");
    EXPECT_EQ(got[got.size() - 2], std::to_string(HostOutputLines::line_count - 1));
    EXPECT_EQ(got.back(), HostOutputLines::cut_note);
    EXPECT_TRUE(out.take("more\n").empty());
}

// The notes arrive in the watcher, a process of its own: into a file.
std::string notes_path;

void write_note(HostRunNote kind, std::string_view text)
{
    static constexpr const char* names[] = {"output", "not_started", "failed", "killed"};
    const std::string line = std::string(names[static_cast<int>(kind)]) + " " + std::string(text) + "\n";
    const int fd = open(notes_path.c_str(), O_WRONLY | O_APPEND | O_CREAT, 0600);
    if (fd < 0) return;
    if (write(fd, line.data(), line.size()) < 0) {
    }
    close(fd);
}

struct Watched {
    rig::TempDir dir;
    Watched() { notes_path = dir.path("notes"); }
    int start(std::vector<std::string> argv, int limit_ms = 10000, std::vector<std::string> env = {"PATH=/usr/bin:/bin"})
    {
        HostDetachedRun run;
        run.argv = std::move(argv);
        run.env = std::move(env);
        run.limit_ms = limit_ms;
        run.note = write_note;
        return host_run_detached(run);
    }
    // The notes once the last one expected has come.
    std::string notes_until(const std::string& last)
    {
        rig::wait_file_contains(notes_path, last, rig::deadline_ms());
        return dir.read("notes");
    }
};

TEST(DetachedRun, ReportsHowItEnded)
{
    const struct {
        const char* script;
        const char* notes;
    } cases[] = {
        {"echo one; echo two >&2; exit 3", "output one\noutput two\nfailed exit status 3\n"},
        {"echo bye; kill -TERM $$", "output bye\nfailed killed by signal 15 (Terminated)\n"},
        // Starts as from a shell: stdin /dev/null, nothing blocked, SIGPIPE
        // and SIGCHLD not ignored (the starter blocks and ignores these), its own group,
        // only the environment it was given.
        {"readlink /proc/self/fd/0; grep SigBlk /proc/self/status;"
         " echo ignored $(( 0x$(sed -n 's/^SigIgn:\\t//p' /proc/self/status) & 0x7fffffff ));"
         " set -- $(cat /proc/$$/stat); [ \"$5\" = $$ ] && echo own group; echo \"$HOME|$PATH\"; exit 1",
         "output /dev/null\noutput SigBlk:\t0000000000000000\noutput ignored 0\n"
         "output own group\noutput |/usr/bin:/bin\nfailed exit status 1\n"},
    };
    for (const auto& c : cases) {
        Watched run;
        sigset_t blocked;
        sigemptyset(&blocked);
        sigaddset(&blocked, SIGTERM);
        sigaddset(&blocked, SIGPIPE);
        sigset_t before;
        pthread_sigmask(SIG_BLOCK, &blocked, &before);
        // A starter that ignores SIGCHLD too (some BBSes do): the status still comes.
        struct sigaction ignore {};
        struct sigaction pipe_before {};
        struct sigaction child_before {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGPIPE, &ignore, &pipe_before);
        sigaction(SIGCHLD, &ignore, &child_before);
        const int started = run.start({"sh", "-c", c.script});
        sigaction(SIGCHLD, &child_before, nullptr);
        sigaction(SIGPIPE, &pipe_before, nullptr);
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        ASSERT_EQ(started, 0);
        EXPECT_EQ(run.notes_until("failed "), c.notes) << c.script;
    }
}

// The caller's line, the console's sockets: none reach the program (a held
// copy would keep a caller's connection open after the door ended).
TEST(DetachedRun, TheStartersDescriptorsStayBehind)
{
    Watched run;
    const int null = open("/dev/null", O_RDONLY);
    const int held = fcntl(null, F_DUPFD, 40);
    close(null);
    ASSERT_EQ(held, 40);
    // The listing's own directory is the shell's one more descriptor.
    const int started = run.start({"sh", "-c", "for f in /proc/$$/fd/*; do echo ${f##*/}; done; exit 1"});
    close(held);
    ASSERT_EQ(started, 0);
    const std::string notes = run.notes_until("failed ");
    EXPECT_EQ(notes.rfind("output 0\noutput 1\noutput 2\n", 0), 0u) << notes;
    EXPECT_EQ(notes.find("output 40\n"), std::string::npos) << notes;
}

TEST(DetachedRun, AMissingProgramIsOneNote)
{
    Watched run;
    ASSERT_EQ(run.start({"corvchat-no-such-program", "x"}), 0);
    EXPECT_EQ(run.notes_until("not_started"), "not_started No such file or directory\n");
}

// The watcher's note waits for a log's lock as the door would, but none of
// the door's line is its own: stdin is /dev/null there, whose end of file
// must not read as the caller's hang-up and give the line up.
std::string locked_log_path;
std::string served_path;

// The door's own service before a wait (its screen drawn, its clients
// served): never the watcher's.
void door_service()
{
    const int fd = open(served_path.c_str(), O_WRONLY | O_CREAT, 0600);
    if (fd >= 0) close(fd);
}

void append_note(HostRunNote kind, std::string_view text)
{
    if (kind == HostRunNote::not_started)
        (void)host_append_locked(locked_log_path.c_str(), "not started: " + std::string(text) + "\r\n");
}

TEST(DetachedRun, ANoteWaitsForALockedLogInTheWatcher)
{
    rig::TempDir dir;
    locked_log_path = dir.path("corvchat.log");
    served_path = dir.path("served");
    dir.write("corvchat.log", "");
    const int held = open(locked_log_path.c_str(), O_RDONLY);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_SH), 0);
    int line[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, line), 0);
    const pid_t door = fork();
    if (door == 0) {
        // A door whose caller's line is stdin/stdout, as a BBS hands it over.
        dup2(line[1], STDIN_FILENO);
        dup2(line[1], STDOUT_FILENO);
        host_connection_configure({});
        Regs init;
        init.ax = reg_pair(FOSSIL_INIT, 0);
        host_int14(init); // the line taken, as a door's start takes it
        host_set_idle_hook(door_service);
        HostDetachedRun run;
        run.argv = {"corvchat-no-such-program"};
        run.note = append_note;
        _exit(host_run_detached(run));
    }
    int status = 0;
    waitpid(door, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Long enough for the watcher to meet the lock, well within its 2 s.
    poll(nullptr, 0, 300);
    close(held);
    EXPECT_TRUE(rig::wait_file_contains(locked_log_path, "not started: No such file or directory\r\n",
                                        rig::deadline_ms()));
    EXPECT_FALSE(dir.exists("served")) << "the watcher served the door's screen or line";
    close(line[0]);
    close(line[1]);
}

TEST(DetachedRun, TheLimitKillsTheWholeGroup)
{
    Watched run;
    // The shell and its sleeping child share the group; the child's pid is noted first.
    ASSERT_EQ(run.start({"sh", "-c", "sleep 60 & echo $!; wait"}, 300), 0);
    const std::string notes = run.notes_until("killed");
    ASSERT_EQ(notes.rfind("output ", 0), 0u) << notes;
    const pid_t child = std::stoi(notes.substr(7));
    EXPECT_EQ(notes.substr(notes.find('\n') + 1), "killed \n");
    // Gone, or a zombie for init to reap: never still sleeping.
    const auto sleeping = [&] {
        const std::string stat = rig::read_file("/proc/" + std::to_string(child) + "/stat");
        return !stat.empty() && stat.find(") Z ") == std::string::npos;
    };
    for (const long long end = rig::now_ms() + rig::deadline_ms(); sleeping() && rig::now_ms() < end;)
        usleep(5000);
    EXPECT_FALSE(sleeping());
}

// Gone, or a zombie for init to reap: never still running, once the
// deadline's wait for that is over.
bool still_runs(pid_t pid)
{
    const auto running = [&] {
        const std::string stat = rig::read_file("/proc/" + std::to_string(pid) + "/stat");
        return !stat.empty() && stat.find(") Z ") == std::string::npos;
    };
    for (const long long end = rig::now_ms() + rig::deadline_ms(); running() && rig::now_ms() < end;) usleep(5000);
    return running();
}

// A descendant in a session of its own (setsid) is out of the program's
// group, and once its parent has ended its parent is the watcher's to be:
// the limit kills it all the same, whether the program has ended or runs on.
TEST(DetachedRun, TheLimitKillsWhatLeftTheGroup)
{
    const struct {
        const char* name;
        std::vector<std::string> argv;
        const char* end_notes; // after the escaped one's pid
    } cases[] = {
        // setsid forks (the program leads its group) and ends at once.
        {"the program ended", {"setsid", "sh", "-c", "echo $$; exec sleep 1004"}, ""},
        {"the program runs on", {"sh", "-c", "setsid sh -c 'echo $$; exec sleep 1004' & exec sleep 60"}, "killed \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Watched run;
        ASSERT_EQ(run.start(c.argv, 300), 0);
        const std::string first = run.notes_until("\n");
        ASSERT_EQ(first.rfind("output ", 0), 0u) << first;
        const pid_t escaped = std::stoi(first.substr(7));
        EXPECT_FALSE(still_runs(escaped)) << "sleep 1004 (pid " << escaped << ") outlived the limit";
        if (*c.end_notes) {
            EXPECT_EQ(run.notes_until(c.end_notes).substr(first.size()), c.end_notes);
        }
        kill(escaped, SIGKILL); // what a failure left behind
    }
}

} // namespace
