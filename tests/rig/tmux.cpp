#include "rig/tmux.h"

#include <atomic>
#include <csignal>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "rig/door_process.h"
#include "rig/wait_note.h"

extern char** environ;

namespace rig {

namespace {

std::atomic<int> sessions {0};

// How long one tmux command may take: they answer at once, and one that
// does not (a server that is stuck) must not hold the test.
constexpr int command_ms = 5000;

// Runs argv with stdout into *out; true when it exited with 0 within
// command_ms (past that it is killed).
bool run(const std::vector<std::string>& argv, std::string* out)
{
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) < 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        std::string_view entry(*e);
        // Not inside the test runner's own tmux, whatever it is.
        if (entry.rfind("TMUX=", 0) == 0 || entry.rfind("TMUX_PANE=", 0) == 0) continue;
        env.emplace_back(entry);
    }
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> copy = argv;
    std::vector<char*> args;
    for (std::string& a : copy) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (rc != 0) {
        ::close(fds[0]);
        return false;
    }
    std::string got;
    char buf[4096];
    bool late = false;
    long long end = now_ms() + deadline_ms(command_ms);
    for (;;) {
        long long left = end - now_ms();
        pollfd p {fds[0], POLLIN, 0};
        if (left <= 0 || poll(&p, 1, static_cast<int>(left)) == 0) {
            late = true;
            break;
        }
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    ::close(fds[0]);
    if (late) {
        kill(pid, SIGKILL);
        std::fprintf(stderr, "[ rig ] %s did not answer within %d ms\n", argv[0].c_str(), deadline_ms(command_ms));
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (late) return false;
    if (out) *out = got;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string trim(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
    return s;
}

} // namespace

bool tmux_available()
{
    static int known = -1;
    if (known < 0) known = run({"tmux", "-V"}, nullptr) ? 1 : 0;
    return known == 1;
}

std::string shell_quote(std::string_view word)
{
    std::string out = "'";
    for (char c : word) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

TmuxSession::TmuxSession()
    : name("corv-" + std::to_string(getpid()) + "-" + std::to_string(sessions.fetch_add(1)))
{
    // The socket lives in the session's own folder, so it goes with it; a
    // TMPDIR too long for a socket's name falls back to /tmp.
    socket = work.path("tmux.sock");
    if (socket.size() >= 100) socket = "/tmp/" + name + ".sock";
}

TmuxSession::~TmuxSession()
{
    // The door first: it is the pane's, not the test's child, so nothing
    // else would end it should it not take the server's hang-up.
    if (running) {
        int program = program_pid();
        if (program > 0) kill(program, SIGKILL);
        int shell = pane_pid();
        if (shell > 0) kill(shell, SIGKILL);
    }
    std::string pid_text;
    tmux({"display-message", "-p", "#{pid}"}, &pid_text);
    tmux({"kill-server"});
    // kill-server only asks; the server unlinks nothing when it goes, so
    // wait (briefly) for it to be gone and take its socket away.
    pid_t server_pid = std::atoi(pid_text.c_str());
    if (server_pid > 0) {
        long long end = now_ms() + 2000;
        while (kill(server_pid, 0) == 0 && now_ms() < end) poll(nullptr, 0, 5);
        if (kill(server_pid, 0) == 0) kill(server_pid, SIGKILL);
    }
    ::unlink(socket.c_str());
}

bool TmuxSession::tmux(const std::vector<std::string>& args, std::string* out) const
{
    std::vector<std::string> argv = {"tmux", "-S", socket, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, out);
}

bool TmuxSession::start(const std::vector<std::string>& argv, const std::string& cwd,
                        const std::vector<std::pair<std::string, std::string>>& env, int cols, int rows)
{
    std::string program;
    // A door in the pane serves its console in a run folder of its own (see
    // child_environment in door_process.cpp), unless the test names one.
    bool runtime_named = false;
    for (const auto& kv : env) runtime_named = runtime_named || kv.first == "XDG_RUNTIME_DIR";
    if (!runtime_named) program += "XDG_RUNTIME_DIR=" + shell_quote(cwd) + " ";
    for (const auto& kv : env) program += kv.first + "=" + shell_quote(kv.second) + " ";
    for (const std::string& a : argv) program += shell_quote(a) + " ";
    std::string notes = work.path();
    std::string script = "cd " + shell_quote(cwd) + " || exit 1; stty -g > " + shell_quote(notes + "/before") + "; " +
                         program + "; c=$?; stty -g > " + shell_quote(notes + "/after") + "; echo $c > " +
                         shell_quote(notes + "/code.tmp") + "; mv " + shell_quote(notes + "/code.tmp") + " " +
                         shell_quote(notes + "/code");
    // Should the test process die without its destructors, the server and
    // its socket go with it rather than staying behind with a door in it.
    // Once the destructor has taken the socket away there is nothing to do.
    const std::string sock = shell_quote(socket);
    run({"sh", "-c",
         "(while kill -0 " + std::to_string(getpid()) + " && [ -S " + sock + " ]; do sleep 1; done; [ -S " + sock +
             " ] && tmux -S " + sock + " -f /dev/null kill-server; rm -f " + sock + ") </dev/null >/dev/null 2>&1 &"},
        nullptr);
    // remain-on-exit keeps the last screen to look at after the end.
    running = tmux({"set-option", "-g", "remain-on-exit", "on", ";", "new-session", "-d", "-s", "main", "-x",
                    std::to_string(cols), "-y", std::to_string(rows), "sh -c " + shell_quote(script)});
    return running;
}

bool TmuxSession::send_keys(const std::vector<std::string>& keys)
{
    std::vector<std::string> args = {"send-keys", "-t", "main"};
    args.insert(args.end(), keys.begin(), keys.end());
    return tmux(args);
}

bool TmuxSession::send_text(std::string_view text) { return tmux({"send-keys", "-t", "main", "-l", std::string(text)}); }

bool TmuxSession::resize(int cols, int rows)
{
    return tmux({"resize-window", "-t", "main", "-x", std::to_string(cols), "-y", std::to_string(rows)});
}

bool TmuxSession::wait_for_size(int cols, int rows, int ms) const
{
    std::string want = std::to_string(cols) + " " + std::to_string(rows) + "\n";
    const int bound = look(ms);
    long long end = now_ms() + bound;
    for (;;) {
        std::string out;
        tmux({"display-message", "-p", "-t", "main", "#{pane_width} #{pane_height}"}, &out);
        if (out == want) return true;
        if (now_ms() >= end) {
            gave_up("the pane to be " + std::to_string(cols) + "x" + std::to_string(rows) + " (it is " + trim(out) + ")",
                    bound);
            return false;
        }
        poll(nullptr, 0, 10);
    }
}

std::string TmuxSession::capture() const
{
    std::string out;
    tmux({"capture-pane", "-p", "-t", "main"}, &out);
    return out;
}

VtScreen TmuxSession::screen() const
{
    std::string size, lines, cursor;
    tmux({"display-message", "-p", "-t", "main", "#{pane_height} #{pane_width}"}, &size);
    int rows = 25, cols = 80;
    std::sscanf(size.c_str(), "%d %d", &rows, &cols);
    tmux({"capture-pane", "-p", "-e", "-N", "-t", "main"}, &lines);
    tmux({"display-message", "-p", "-t", "main", "#{cursor_y} #{cursor_x} #{cursor_flag}"}, &cursor);
    VtScreen s(rows, cols, true);
    // Rows are joined by CR LF, with none after the last, so nothing scrolls.
    std::string feed;
    std::size_t start = 0;
    int row = 0;
    while (start < lines.size() && row < rows) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        if (row > 0) feed += "\x1b[0m\r\n";
        feed += lines.substr(start, end - start);
        start = end + 1;
        ++row;
    }
    int cy = 0, cx = 0, shown = 1;
    std::sscanf(cursor.c_str(), "%d %d %d", &cy, &cx, &shown);
    feed += "\x1b[0m\x1b[" + std::to_string(cy + 1) + ";" + std::to_string(cx + 1) + "H";
    if (!shown) feed += "\x1b[?25l";
    s.feed(feed);
    return s;
}

bool TmuxSession::wait_for_text(std::string_view text, int ms) const
{
    const int bound = look(ms);
    long long end = now_ms() + bound;
    for (;;) {
        if (capture().find(text) != std::string::npos) return true;
        if (now_ms() >= end) {
            gave_up("\"" + std::string(text) + "\" in the tmux pane", bound);
            return false;
        }
        poll(nullptr, 0, 10);
    }
}

bool TmuxSession::wait_exit(int ms)
{
    const int bound = look(ms);
    long long end = now_ms() + bound;
    for (;;) {
        if (work.read("code").find('\n') != std::string::npos) break;
        if (now_ms() >= end) {
            gave_up("the program in the tmux pane to end", bound);
            return false;
        }
        poll(nullptr, 0, 5);
    }
    code = std::atoi(work.read("code").c_str());
    return true;
}

int TmuxSession::look(int ms) const { return stuck && ms > stuck_look_ms ? stuck_look_ms : ms; }

void TmuxSession::gave_up(const std::string& what, int ms) const
{
    if (ms >= stuck_after_ms) stuck = true;
    if (ms < note_from_ms) return;
    std::string state = "[ rig ]   the pane's program (pid " + std::to_string(program_pid()) + ") " +
                        (work.exists("code") ? "ended with exit code " + trim(work.read("code")) : "still runs") + "\n";
    note_timeout(what, ms, state + note_screen("the tmux pane", capture()));
}

std::string TmuxSession::stty_before() const { return trim(work.read("before")); }

std::string TmuxSession::stty_after() const { return trim(work.read("after")); }

std::string TmuxSession::pane_tty() const
{
    std::string out;
    tmux({"display-message", "-p", "-t", "main", "#{pane_tty}"}, &out);
    return trim(out);
}

int TmuxSession::pane_pid() const
{
    std::string out;
    tmux({"display-message", "-p", "-t", "main", "#{pane_pid}"}, &out);
    return std::atoi(out.c_str());
}

} // namespace rig

namespace rig {

int TmuxSession::program_pid() const
{
    int sh = pane_pid();
    if (sh <= 0) return 0;
    std::string p = std::to_string(sh);
    return std::atoi(read_file("/proc/" + p + "/task/" + p + "/children").c_str());
}

} // namespace rig
