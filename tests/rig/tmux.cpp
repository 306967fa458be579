#include "rig/tmux.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace rig {

namespace {

std::atomic<int> sessions {0};

// Runs argv with stdout into *out; true when it exited with 0.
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
    for (;;) {
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n > 0) got.append(buf, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    ::close(fds[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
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
}

TmuxSession::~TmuxSession() { tmux({"kill-server"}); }

bool TmuxSession::tmux(const std::vector<std::string>& args, std::string* out) const
{
    std::vector<std::string> argv = {"tmux", "-L", name, "-f", "/dev/null"};
    argv.insert(argv.end(), args.begin(), args.end());
    return run(argv, out);
}

bool TmuxSession::start(const std::vector<std::string>& argv, const std::string& cwd,
                        const std::vector<std::pair<std::string, std::string>>& env, int cols, int rows)
{
    std::string program;
    for (const auto& kv : env) program += kv.first + "=" + shell_quote(kv.second) + " ";
    for (const std::string& a : argv) program += shell_quote(a) + " ";
    std::string notes = work.path();
    std::string script = "cd " + shell_quote(cwd) + " || exit 1; stty -g > " + shell_quote(notes + "/before") + "; " +
                         program + "; c=$?; stty -g > " + shell_quote(notes + "/after") + "; echo $c > " +
                         shell_quote(notes + "/code.tmp") + "; mv " + shell_quote(notes + "/code.tmp") + " " +
                         shell_quote(notes + "/code");
    // Should the test process die without its destructors, the server goes
    // with it rather than staying behind with a door in it.
    run({"sh", "-c",
         "(while kill -0 " + std::to_string(getpid()) + " 2>/dev/null; do sleep 1; done; tmux -L " + shell_quote(name) +
             " -f /dev/null kill-server) </dev/null >/dev/null 2>&1 &"},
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
    long long end = now_ms() + ms;
    for (;;) {
        std::string out;
        tmux({"display-message", "-p", "-t", "main", "#{pane_width} #{pane_height}"}, &out);
        if (out == want) return true;
        if (now_ms() >= end) return false;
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
    long long end = now_ms() + ms;
    for (;;) {
        if (capture().find(text) != std::string::npos) return true;
        if (now_ms() >= end) return false;
        poll(nullptr, 0, 10);
    }
}

bool TmuxSession::wait_exit(int ms)
{
    if (!wait_file_contains(work.path("code"), "\n", ms)) return false;
    code = std::atoi(work.read("code").c_str());
    return true;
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
