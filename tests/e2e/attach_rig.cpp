// The served call and the raw clients of the attach tests.
#include "attach_rig.h"

#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <unistd.h>

#include "common/console_protocol.h"
#include "host/run_folder.h"
#include "remote_rig.h"

namespace attach_test {

// Runs one door process on a pty in its own directory and gives the attach tests ways to drive and
// measure it, along with clients that attach to it through tmux or a bare socket. Setup writes the
// files, start fixes the base environment, and launch creates the process, so the measuring and
// waiting methods need a start first. Those methods read /proc by the door's pid or poll the
// caller's bytes from a mark, while the free functions work on a socket the test owns.
void ServedCall::set_up(const std::string& ctl_extra)
{
    remote::write_setup(dir, remote::Conn::pty, "");
    if (!ctl_extra.empty()) dir.write("door.ctl", rig::read_file(dir.path("door.ctl")) + ctl_extra);
    was_set_up = true;
}

void ServedCall::set_up_node(int node, const std::string& caller_name, const std::string& ctl_extra)
{
    set_up(ctl_extra);
    args = {"/N" + std::to_string(node)};
    std::istringstream in(rig::read_file(dir.path("DOOR.SYS")));
    std::string out, line;
    for (int n = 1; std::getline(in, line); ++n) {
        const bool cr = !line.empty() && line.back() == '\r';
        // Only the tenth line changes. getline leaves a carriage return in place, so it is put
        // back to keep the file's line endings as they were.
        if (n == 10) line = caller_name + (cr ? "\r" : "");
        out += line + "\n";
    }
    dir.write("DOOR.SYS", out);
}

bool ServedCall::start(const std::string& ctl_extra, std::vector<std::pair<std::string, std::string>> env)
{
    // After an earlier set_up or set_up_node, ctl_extra is ignored here, so pass it to that call
    // instead.
    if (!was_set_up) set_up(ctl_extra);
    // Under AddressSanitizer freed blocks are held back in its quarantine,
    // which the door's memory figures would count as the door's own.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Options already in the environment stay in front, joined by a colon only when there are
    // some: "a=1" becomes "a=1:quarantine_size_mb=0:...".
    const std::string asan_options = std::string(asan ? asan : "") + (asan && *asan ? ":" : "") +
                                     "quarantine_size_mb=0:thread_local_quarantine_size_kb=0";
    base_env = {{"CORVCHAT_CLOCK", "1996-01-01 12:03:00"},
                {"CORVCHAT_SCREEN_DUMP", dir.path("screen.txt")},
                {"CORVCHAT_TONE_LOG", tone_log()},
                {"ASAN_OPTIONS", asan_options}};
    return launch(std::move(env));
}

bool ServedCall::restart(std::vector<std::pair<std::string, std::string>> env)
{
    // The old door object goes before the new one is made; files, args and base_env carry over.
    door.reset();
    return launch(std::move(env));
}

bool ServedCall::launch(std::vector<std::pair<std::string, std::string>> env)
{
    rig::DoorOptions o = rig::door_in(dir);
    o.line = rig::Line::pty;
    o.terminal = false; // as a BBS starts it: nothing but the caller's line
    o.args = args;
    o.env = base_env;
    o.env.insert(o.env.end(), env.begin(), env.end());
    door = std::make_unique<rig::DoorProcess>(o);
    return door->started();
}

bool ServedCall::caller_gets(std::string_view text, std::size_t from)
{
    return door->wait_until([&] { return caller().since(from).find(text) != std::string::npos; }, rig::deadline_ms(),
                            "\"" + std::string(text) + "\" in the caller's new bytes");
}

bool ServedCall::to_reason()
{
    if (!at_credits()) return false;
    // Marked before the key is sent, so a quick prompt still falls inside the searched bytes.
    const std::size_t at = mark();
    door->caller_write("\r");
    return caller_gets("Enter a reason to chat :", at);
}

namespace {

// atol skips the blanks after the field name and stops at the unit, so "VmRSS:   5120 kB" gives
// 5120. A vanished process or absent field gives 0.
long status_kb(int pid, std::string_view field)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + field.size());
    return 0;
}

} // namespace

long ServedCall::rss_kb() const { return status_kb(door->pid(), "VmRSS:"); }

long ServedCall::peak_kb() const { return status_kb(door->pid(), "VmHWM:"); }

// Counts every socket the door holds, its own included, so compare it with a count taken before
// attaching.
int ServedCall::sockets() const
{
    const std::string fds = "/proc/" + std::to_string(door->pid()) + "/fd";
    int n = 0;
    if (DIR* d = opendir(fds.c_str())) {
        while (dirent* e = readdir(d)) {
            char target[64] = {};
            // readlink adds no terminator; the zeroed buffer and the spare byte supply it.
            if (readlink((fds + "/" + e->d_name).c_str(), target, sizeof target - 1) > 0 &&
                std::string_view(target).rfind("socket:", 0) == 0)
                ++n;
        }
        closedir(d);
    }
    return n;
}

bool attach_in(rig::TmuxSession& tmux, const ServedCall& call, std::vector<std::string> extra)
{
    std::vector<std::string> argv {CORV_BINARY, "--attach"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return tmux.start(argv, call.dir.path());
}

bool pipe_pane_to(const rig::TmuxSession& tmux, const std::string& file)
{
    // Quoted twice because two shells read it: the one system() starts, then the one tmux runs the
    // pipe in.
    const std::string command = "pipe-pane -t main -o " + rig::shell_quote("cat >> " + rig::shell_quote(file));
    const std::string line = "tmux -S " + rig::shell_quote(tmux.socket_path()) + " " + command + " >/dev/null 2>&1";
    return std::system(line.c_str()) == 0;
}

// At end of stream or the deadline, neither hello nor refused is set, so callers must check.
DoorInput first_words(int fd)
{
    DoorReader reader;
    DoorInput in;
    const long long until = rig::now_ms() + rig::deadline_ms();
    while (!in.hello && !in.refused && rig::now_ms() < until) {
        pollfd p {fd, POLLIN, 0};
        poll(&p, 1, 50);
        std::uint8_t buf[512];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n == 0) break;
        if (n > 0) proto_read_door(reader, buf, static_cast<std::size_t>(n), in);
    }
    return in;
}

// On success the caller owns the descriptor; each failure after connecting closes it first.
int raw_client(const std::string& path, bool hello)
{
    std::string why;
    const int fd = host_console_connect(path, why);
    if (fd < 0) return -1;
    if (!first_words(fd).hello) {
        close(fd);
        return -1;
    }
    if (hello) {
        std::string out;
        proto_put_client_hello(out);
        if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(out.size())) {
            close(fd);
            return -1;
        }
    }
    return fd;
}

bool closed_by_door(int fd, int ms)
{
    const long long until = rig::now_ms() + ms;
    while (rig::now_ms() < until) {
        pollfd p {fd, POLLIN, 0};
        poll(&p, 1, 50);
        std::uint8_t buf[8192];
        const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
        // A peer that closes with our bytes still unread can show up as a reset instead of end of
        // stream.
        if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
    }
    return false;
}

} // namespace attach_test
