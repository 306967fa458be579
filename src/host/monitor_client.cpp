// The monitor's folder watch, its status connections and its one wait.
#include "host/monitor_client.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/client_reads.h"
#include "host/host.h"
#include "host/run_folder.h"
#include "host/terminal.h"

namespace {

// What a wake reads from one door at most: a status is small, and a door
// of an earlier build that sends its screen anyway must not hold the
// monitor's keys up.
constexpr int reads_per_wake = 4;

void read_link(MonitorLink& link)
{
    DoorInput in;
    if (host_console_receive(link.fd, link.reader, in, reads_per_wake) != ConsoleRead::more) link.ended = true;
    if (in.status_changed || in.flags_changed || in.hello) link.changed = true;
}

// Reads the events away: whether a socket may have come or gone in the run
// folder, and which door folders' notes.log changed.
bool take_folder_events(MonitorWatch& watch, std::vector<std::string>& notes_changed)
{
    alignas(inotify_event) char buf[4096];
    bool any = false;
    for (;;) {
        const ssize_t n = read(watch.inotify_fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return any;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
            const auto* ev = reinterpret_cast<const inotify_event*>(buf + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
            if (ev->wd == watch.dir_wd || (ev->mask & IN_Q_OVERFLOW)) any = true;
            const bool notes = ev->len && std::strcmp(ev->name, "notes.log") == 0;
            for (const auto& [wd, folder] : watch.notes)
                if ((wd == ev->wd && notes) || (ev->mask & IN_Q_OVERFLOW))
                    if (std::find(notes_changed.begin(), notes_changed.end(), folder) == notes_changed.end())
                        notes_changed.push_back(folder);
        }
    }
}

} // namespace

bool host_monitor_open(const std::string& dir, MonitorWatch& watch, std::string& why)
{
    watch = MonitorWatch {};
    watch.dir = dir;
    watch.inotify_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch.inotify_fd < 0) {
        why = std::string("cannot watch the run folder: ") + std::strerror(errno);
        return false;
    }
    // IN_ATTRIB: the socket's mode is set after its bind, just before its
    // listen, a second chance at a door that was not listening yet.
    const std::uint32_t mask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF |
                               IN_MOVE_SELF | IN_ONLYDIR;
    watch.dir_wd = inotify_add_watch(watch.inotify_fd, dir.c_str(), mask);
    if (watch.dir_wd < 0) {
        why = "cannot watch " + dir + ": " + std::strerror(errno);
        close(watch.inotify_fd);
        watch.inotify_fd = -1;
        return false;
    }
    return true;
}

bool host_monitor_watch_notes(MonitorWatch& watch, const std::string& folder)
{
    const std::uint32_t mask = IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;
    // IN_MASK_ADD: the run folder may be a door's folder too, one watch then.
    const int wd = inotify_add_watch(watch.inotify_fd, folder.c_str(), mask | IN_MASK_ADD);
    if (wd < 0) return false;
    watch.notes.emplace_back(wd, folder);
    return true;
}

void host_monitor_close(MonitorWatch& watch)
{
    if (watch.inotify_fd >= 0) close(watch.inotify_fd);
    watch.inotify_fd = -1;
}

MonitorConnect host_monitor_connect(const std::string& path, MonitorLink& link, std::string& why)
{
    link = MonitorLink {};
    link.path = path;
    link.fd = host_console_connect(path, why);
    if (link.fd < 0) return why.rfind("refused", 0) == 0 ? MonitorConnect::refused : MonitorConnect::failed;
    if (!host_console_check_door(link.fd, path, why)) {
        close(link.fd); // nothing, not even a detach, for a door not trusted
        link.fd = -1;
        return MonitorConnect::untrusted;
    }
    std::string hello;
    proto_put_client_hello(hello, proto_want_status | proto_want_no_view);
    // A fresh socket has room for five bytes.
    if (send(link.fd, hello.data(), hello.size(), MSG_NOSIGNAL | MSG_DONTWAIT) != static_cast<ssize_t>(hello.size())) {
        why = "cannot greet " + path;
        host_monitor_drop(link);
        return MonitorConnect::failed;
    }
    return MonitorConnect::ok;
}

void host_monitor_drop(MonitorLink& link) { host_console_hangup(link.fd); }

MonitorWake host_monitor_wait(MonitorWatch& watch, std::vector<MonitorLink>& links, int timeout_ms)
{
    MonitorWake wake;
    for (MonitorLink& l : links) l.changed = false;
    std::vector<pollfd> fds;
    fds.reserve(links.size() + 3);
    fds.push_back(pollfd {watch.inotify_fd, POLLIN, 0});
    const int keys_fd = host_term_input_fd();
    const int screen_fd = host_term_output_fd();
    fds.push_back(pollfd {keys_fd, POLLIN, 0});     // -1 is ignored by ppoll
    fds.push_back(pollfd {screen_fd, POLLOUT, 0});
    for (const MonitorLink& l : links) fds.push_back(pollfd {l.ended ? -1 : l.fd, POLLIN, 0});

    timespec ts {};
    if (timeout_ms >= 0) {
        ts.tv_sec = timeout_ms / 1000;
        ts.tv_nsec = static_cast<long>(timeout_ms % 1000) * 1000000L;
    }
    const sigset_t mask = host_wait_signal_mask();
    const int rc = ppoll(fds.data(), fds.size(), timeout_ms >= 0 ? &ts : nullptr, &mask);
    if (rc < 0 && errno != EINTR) wake.failed = true;
    if (host_signal_pending()) {
        host_take_signal();
        wake.signal = true;
    }
    if (rc <= 0) return wake;

    if (fds[0].revents) wake.folder_changed = take_folder_events(watch, wake.notes_changed);
    if (fds[1].revents) host_term_service_input();
    if (fds[2].revents) host_term_service_output();
    for (std::size_t i = 0; i < links.size(); ++i)
        if (fds[i + 3].revents) read_link(links[i]);
    wake.keys = host_key_waiting();
    return wake;
}

std::string host_monitor_since(std::int64_t seconds)
{
    if (seconds <= 0) return "";
    const time_t t = static_cast<time_t>(seconds);
    std::tm tm {};
    localtime_r(&t, &tm);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &tm);
    return text;
}
