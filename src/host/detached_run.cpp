#include "host/detached_run.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/host.h"

extern char** environ;

namespace {

// The watcher's own children now: the program, and whatever of its
// descendants lost their parent and came to the watcher as their subreaper.
std::vector<pid_t> children()
{
    std::vector<pid_t> found;
    const pid_t self = getpid();
    DIR* proc = opendir("/proc");
    if (!proc) return found;
    while (const dirent* e = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        if (pid <= 0 || *end != '\0') continue;
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%ld/stat", pid);
        const int fd = open(path, O_RDONLY | O_CLOEXEC);
        if (fd < 0) continue;
        char stat[512];
        const ssize_t n = read(fd, stat, sizeof stat - 1);
        close(fd);
        if (n <= 0) continue;
        stat[n] = '\0';
        // "pid (name) state ppid ...": the name may hold anything but ends
        // at the last ')'.
        const char* after = std::strrchr(stat, ')');
        char state = 0;
        long ppid = 0;
        if (after && std::sscanf(after + 1, " %c %ld", &state, &ppid) == 2 && ppid == self)
            found.push_back(static_cast<pid_t>(pid));
    }
    closedir(proc);
    return found;
}

// Kills every descendant: the program's group, then round by round each
// child of the watcher (a killed one's children come to the watcher, and
// the next round kills them), until none is left. The program's status is
// kept when it is among those reaped.
void kill_all(pid_t program, bool running, int& status)
{
    // Its group while it is unreaped (its pid, and so the group's number,
    // is not free for another's).
    if (running) kill(-program, SIGKILL);
    for (;;) {
        for (const pid_t child : children()) kill(child, SIGKILL);
        int st = 0;
        const pid_t ended = waitpid(-1, &st, 0);
        if (ended < 0) {
            if (errno == EINTR) continue;
            return; // ECHILD: nothing of the program is left
        }
        if (ended == program) status = st;
    }
}

// Reaps what has ended without waiting; false once no child is left.
bool reap_ended(pid_t program, int& status, bool& running)
{
    for (;;) {
        int st = 0;
        const pid_t ended = waitpid(-1, &st, WNOHANG);
        if (ended == 0) return true;
        if (ended < 0) return errno != ECHILD;
        if (ended == program) {
            status = st;
            running = false;
        }
    }
}

void report(const HostDetachedRun& run, HostRunNote kind, std::string_view text)
{
    if (run.note) run.note(kind, text);
}

void report_lines(const HostDetachedRun& run, const std::vector<std::string>& lines)
{
    for (const std::string& l : lines) report(run, HostRunNote::output, l);
}

// Reads what the pipe holds now; false at its end (or on an error).
bool read_output(int fd, HostOutputLines& lines, const HostDetachedRun& run)
{
    // The pipe is non-blocking, so the loop drains it until read gives EAGAIN (true: more may
    // come) or 0 (false: every write end is closed).
    char buf[4096];
    for (;;) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n > 0) {
            report_lines(run, lines.take(std::string_view(buf, static_cast<std::size_t>(n))));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && errno == EAGAIN;
    }
}

// The watcher's descriptors: /dev/null on 0-2, nothing of the door's.
void leave_the_door()
{
    // Works because a freshly forked child does not lead a process group; setsid fails for a
    // leader.
    setsid();
    const int null = open("/dev/null", O_RDWR);
    for (int fd = 0; fd <= 2; ++fd)
        if (null >= 0 && null != fd) dup2(null, fd);
    // Closes from 3 up, after the dup2 calls, so the extra /dev/null descriptor goes too. A pipe
    // made before this point would be lost.
    if (syscall(SYS_close_range, 3U, ~0U, 0U) != 0) {
        // A kernel before close_range: each possible descriptor.
        const long open_max = sysconf(_SC_OPEN_MAX);
        for (int fd = 3; fd < (open_max > 0 && open_max < 65536 ? open_max : 65536); ++fd) close(fd);
    }
    // Started by a BBS that ignores SIGCHLD, the watcher would find its
    // program reaped by the kernel, with no status to report.
    signal(SIGCHLD, SIG_DFL);
}

int spawn(const HostDetachedRun& run, int out_fd, pid_t& pid)
{
    // These arrays only borrow the strings held in run, which must outlive the spawn call. Both
    // need the closing null pointer, and run.argv must hold at least the program's name.
    std::vector<char*> argv;
    for (const std::string& a : run.argv) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::vector<char*> envp;
    for (const std::string& e : run.env) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);

    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 0, "/dev/null", O_RDONLY, 0);
    // The pipe's write end is close-on-exec, but the copies dup2 makes on 1 and 2 are not, so the
    // program keeps just those two.
    posix_spawn_file_actions_adddup2(&files, out_fd, 1);
    posix_spawn_file_actions_adddup2(&files, out_fd, 2);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The door blocks its stop signals and ignores SIGPIPE; a program must
    // start as it would from a shell.
    sigset_t none;
    sigset_t all;
    sigemptyset(&none);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setsigdefault(&attr, &all);
    // Group 0 means a new group numbered like the program's own pid, which is what lets watch
    // signal the whole group with kill(-pid).
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // posix_spawnp returns the error number itself; the caller must not look in errno.
    const int err = posix_spawnp(&pid, argv[0], &files, &attr, argv.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&files);
    return err;
}

std::string end_text(int status)
{
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* name = strsignal(sig);
        return "killed by signal " + std::to_string(sig) + (name ? std::string(" (") + name + ")" : "");
    }
    return "exit status " + std::to_string(WEXITSTATUS(status));
}

[[noreturn]] void watch(const HostDetachedRun& run)
{
    leave_the_door();
    // Its notes go to the door's logs, whose locks it may wait for.
    host_wait_apart_from_the_door();
    // Every descendant stays the watcher's: one that leaves the program's
    // group or session (setsid) comes here when its parent ends, instead of
    // to init, so the limit reaches it too.
    (void)prctl(PR_SET_CHILD_SUBREAPER, 1);
    // The end of any of them wakes the wait. The program starts with no
    // signal blocked (spawn's own mask).
    sigset_t child_ended;
    sigemptyset(&child_ended);
    sigaddset(&child_ended, SIGCHLD);
    sigprocmask(SIG_BLOCK, &child_ended, nullptr);
    const int ends_fd = signalfd(-1, &child_ended, SFD_CLOEXEC | SFD_NONBLOCK);
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        report(run, HostRunNote::not_started, std::strerror(errno));
        _exit(0);
    }
    pid_t pid = -1;
    const int err = spawn(run, pipe_fds[1], pid);
    close(pipe_fds[1]);
    if (err != 0) {
        report(run, HostRunNote::not_started, std::strerror(err));
        _exit(0);
    }
    const long long deadline = host_real_now_ms() + run.limit_ms;

    HostOutputLines lines;
    bool out_open = true;
    bool running = true;  // the program itself
    bool any_left = true; // it, or anything it started
    int status = 0;
    // Until the output has ended and nothing the program started is left;
    // whatever is left at the limit is killed.
    while (out_open || any_left) {
        const long long left = deadline - host_real_now_ms();
        if (left <= 0) break;
        pollfd fds[2] {};
        int n = 0;
        if (out_open) fds[n++] = {pipe_fds[0], POLLIN, 0};
        const int ends_slot = n;
        if (ends_fd >= 0) fds[n++] = {ends_fd, POLLIN, 0};
        // Without a signalfd the ends are looked for in steps.
        const int wait_ms = static_cast<int>(ends_fd < 0 && left > 20 ? 20 : left);
        if (poll(fds, static_cast<nfds_t>(n), wait_ms) < 0 && errno != EINTR) break;
        if (out_open && fds[0].revents != 0) out_open = read_output(pipe_fds[0], lines, run);
        if (ends_fd >= 0 && fds[ends_slot].revents != 0) {
            signalfd_siginfo info {};
            while (read(ends_fd, &info, sizeof info) > 0) {
            }
        }
        any_left = reap_ended(pid, status, running);
    }

    const bool killed = running;
    kill_all(pid, running, status);
    read_output(pipe_fds[0], lines, run);
    report_lines(run, lines.finish());
    if (killed)
        report(run, HostRunNote::killed, {});
    else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        report(run, HostRunNote::failed, end_text(status));
    _exit(0);
}

} // namespace

int host_run_detached(const HostDetachedRun& run)
{
    const pid_t first = fork();
    if (first < 0) return errno;
    if (first == 0) {
        const pid_t watcher = fork();
        if (watcher == 0) watch(run);
        // The first child's exit status is the one word the door gets on whether the second fork
        // worked; its errno is lost with it, so the door reports EAGAIN.
        _exit(watcher < 0 ? 1 : 0);
    }
    int status = 0;
    while (waitpid(first, &status, 0) < 0 && errno == EINTR) {
    }
    // ECHILD: SIGCHLD ignored, the child already reaped; the watcher ran.
    if (WIFEXITED(status) && WEXITSTATUS(status) != 0) return EAGAIN;
    return 0;
}

std::vector<std::string> host_environment()
{
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) env.emplace_back(*e);
    return env;
}

void HostOutputLines::push(std::vector<std::string>& out)
{
    if (lines < line_count)
        out.push_back(line);
    else if (lines == line_count)
        out.emplace_back(cut_note);
    ++lines;
    line.clear();
}

// An unfinished line stays in the member between calls, so a line split across two reads comes out
// whole.
std::vector<std::string> HostOutputLines::take(std::string_view bytes)
{
    std::vector<std::string> out;
    for (char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Skipped before just_cut is touched, so a CR LF right after a cut is swallowed like a
        // bare LF.
        if (c == '\r') continue;
        // A line just cut at the limit has been logged: its LF ends nothing more.
        const bool after_cut = just_cut;
        just_cut = false;
        if (c == '\n') {
            if (!after_cut) push(out);
            continue;
        }
        // The test is on the unsigned value; as signed chars, bytes from 80h up would be negative
        // and turn into '?'.
        line += (b < 0x20 && c != '\t') || b == 0x7F ? '?' : c;
        if (line.size() == line_limit) {
            push(out);
            just_cut = true;
        }
    }
    return out;
}

std::vector<std::string> HostOutputLines::finish()
{
    std::vector<std::string> out;
    // After a cut at exactly line_limit the line is empty, so no blank line is added.
    if (!line.empty()) push(out);
    return out;
}
