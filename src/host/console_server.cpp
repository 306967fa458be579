// The console server: the listening socket and its clients in the host wait.
#include "host/console_server.h"

#include <cerrno>
#include <cstdlib>
#include <poll.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "common/console_peer.h"
#include "host/host.h"
#include "host/run_folder.h"
#include "host/terminal.h"
#include "host/test_switch.h"
#include "host/trace.h"

namespace {

// A keyboard queue this full is not topped up from a client: the door has
// keys enough to work on, and a flood stays in the client's socket.
constexpr std::size_t keyboard_room = 16;
// What one wait reads from one client: more than a typist gives, little
// enough that the door's own work comes between reads.
constexpr std::size_t read_per_wait = 256;
constexpr int default_stall_ms = 30000;
// Both clients say hello as they connect; one that is silent this long is
// not a client, and its slot is wanted by the sysop.
constexpr int hello_limit_ms = 5000;
// A connect loop must not write the call log as fast as it connects.
constexpr int refusal_interval_ms = 1000;
// The kernel's share of a client's queue: a few whole screens. Its default
// (some 200 KB) would hold old diffs for a slow reader, a backlog by
// another name.
constexpr int client_send_buffer = 16384;

struct Client {
    int fd = -1;
    ConsolePeer peer;
    bool close_when_sent = false;
    bool half_key = false;            // a 0 came last: its scan code is still to come
    std::int64_t waiting_since = 0;   // when it last took bytes, or bytes began to wait
    int unread = 0;                   // sent, and not yet read from its socket
    std::int64_t hello_by = 0;        // real clock: closed if not greeted by then
    ConsolePeerId who;
};

enum class Refusal { credentials, full, no_hello, version, count };

// The last line written for a cause, and the refusals not written since.
struct RefusalRecord {
    std::int64_t last_ms = 0;
    bool written = false;
    int unwritten = 0;
};

// The server's state, owned here: one console socket per door.
struct Server {
    ConsoleSocket listener;
    bool serving = false;
    int node_number = 0;
    ConsoleViewSource view_source = nullptr;
    ConsoleRefusalNote refusal_note = nullptr;
    RefusalRecord refusals[static_cast<int>(Refusal::count)];
    int stall_ms = default_stall_ms;
    // Made when the first client comes: a door nobody attaches to keeps no
    // client's buffers (eight views' worth of memory, in every one of them).
    std::vector<Client> clients;
    int viewers = 0; // clients sent the view (a monitor's is not)
    // Which client each watched entry is; -1 for the listener.
    int watched[host_console_max_clients + 1] {};
    int watched_count = 0;
    std::string no_path; // the path told while not serving

    ConsoleView newest_view;
    std::uint8_t newest_flags = 0;
    DoorStatus newest_status;
};
Server server;

// Clients the console draws for: a monitor's (status only) costs it no view.
void count_clients()
{
    int n = 0;
    for (const Client& c : server.clients) n += c.fd >= 0 && proto_peer_views(c.peer);
    server.viewers = n;
}

std::string peer_text(const ConsolePeerId& who)
{
    if (!who.known) return "a peer of unknown uid";
    return "uid " + std::to_string(who.uid) + " (pid " + std::to_string(who.pid) + ")";
}

// One line for the door's records, unless this cause had one less than a
// second ago; those held back are counted in the next.
void note_refusal(Refusal cause, const ConsolePeerId& who, const std::string& why)
{
    RefusalRecord& r = server.refusals[static_cast<int>(cause)];
    const std::int64_t now = host_real_now_ms();
    if (r.written && now - r.last_ms < refusal_interval_ms) {
        ++r.unwritten;
        return;
    }
    std::string line = "console connection refused: " + peer_text(who) + ": " + why;
    if (r.unwritten > 0) line += " (" + std::to_string(r.unwritten) + " more refused for this since the last line)";
    r.written = true;
    r.last_ms = now;
    r.unwritten = 0;
    if (server.refusal_note) server.refusal_note(line);
}

int connected()
{
    int n = 0;
    for (const Client& c : server.clients) n += c.fd >= 0;
    return n;
}

void drop(Client& c)
{
    if (c.fd < 0) return;
    close(c.fd);
    c = Client {};
    count_clients();
    if (host_trace_on()) host_trace("console", "a client left; " + std::to_string(connected()) + " attached");
}

bool has_pending(const Client& c) { return !proto_peer_pending(c.peer).empty(); }

// What the kernel holds for the client: sent to its socket, not yet read.
int unread_in_socket(const Client& c)
{
    int n = 0;
    return ioctl(c.fd, SIOCOUTQ, &n) == 0 ? n : 0;
}

// Bytes wait for the client, in its queue or in its socket. Its socket's
// count going down is the client taking them.
bool bytes_wait(Client& c, std::int64_t now)
{
    if (!has_pending(c) && c.unread == 0) return false;
    const int unread = unread_in_socket(c);
    if (unread < c.unread) c.waiting_since = now;
    c.unread = unread;
    return has_pending(c) || unread > 0;
}

void fetch_view()
{
    if (server.view_source) server.view_source(server.newest_view, server.newest_flags);
}

// Hands the client's queue to its socket as far as it takes it. False when
// the client is gone.
bool send_pending(Client& c)
{
    // What the client read meanwhile counts before more goes to its socket.
    (void)bytes_wait(c, host_now_ms());
    bool sent = false;
    while (has_pending(c)) {
        const std::string_view out = proto_peer_pending(c.peer);
        const ssize_t n = send(c.fd, out.data(), out.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        if (n > 0) {
            proto_peer_sent(c.peer, static_cast<std::size_t>(n));
            sent = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) break;
        drop(c);
        return false;
    }
    if (sent) c.unread = unread_in_socket(c);
    if (has_pending(c)) return true;
    if (c.close_when_sent) {
        drop(c);
        return false;
    }
    return true;
}

// Called before anything is queued for the client: one that had taken
// everything starts its stall clock now. The clock runs from the last time
// the client took bytes, or from when bytes began to wait for it; the
// kernel taking bytes into its socket is not the client reading them.
void before_queue(Client& c)
{
    const std::int64_t now = host_now_ms();
    if (!bytes_wait(c, now)) c.waiting_since = now;
}

// A client that has taken all it was sent gets the newest view (fetched by
// the caller), then as much of it as its socket takes.
void bring_up_to_date(Client& c)
{
    if (c.fd < 0 || has_pending(c)) return;
    before_queue(c);
    const bool status = proto_peer_status(c.peer, server.newest_status);
    if (proto_peer_refresh(c.peer, server.newest_view, server.newest_flags) || status) send_pending(c);
}

void accept_clients()
{
    for (;;) {
        std::string why;
        ConsolePeerId who;
        const int fd = host_console_accept(server.listener, why, who);
        if (fd < 0) {
            if (why.empty()) return; // none waiting
            // Refused by its credentials: told and closed.
            note_refusal(Refusal::credentials, who, why);
            host_trace("console", "a client refused: " + why);
            continue;
        }
        if (server.clients.empty()) server.clients.resize(host_console_max_clients);
        Client* slot = nullptr;
        for (Client& c : server.clients)
            if (c.fd < 0) {
                slot = &c;
                break;
            }
        if (!slot) {
            const std::string full =
                "this door has " + std::to_string(host_console_max_clients) + " consoles attached already";
            host_console_refuse(fd, full);
            note_refusal(Refusal::full, who, full);
            host_trace("console", "a client refused: " + full);
            continue;
        }
        slot->fd = fd;
        slot->who = who;
        (void)setsockopt(fd, SOL_SOCKET, SO_SNDBUF, &client_send_buffer, sizeof client_send_buffer);
        fetch_view();
        proto_peer_start(slot->peer, DoorHello {proto_version, static_cast<std::uint16_t>(server.node_number),
                                                static_cast<std::uint32_t>(getpid()), server.newest_flags,
                                                proto_feature_status});
        slot->waiting_since = host_now_ms();
        slot->hello_by = host_real_now_ms() + hello_limit_ms;
        count_clients();
        if (host_trace_on()) host_trace("console", "a client attached; " + std::to_string(connected()) + " attached");
        send_pending(*slot);
    }
}

// The extended keys' halves stay together in the keyboard queue, however
// the client's frames cut them.
std::string whole_keys(Client& c, const std::string& keys)
{
    std::string out;
    out.reserve(keys.size() + 1);
    for (char k : keys) {
        if (c.half_key) {
            out += '\0';
            out += k;
            c.half_key = false;
        } else if (k == '\0') {
            c.half_key = true;
        } else {
            out += k;
        }
    }
    return out;
}

void read_client(Client& c)
{
    std::uint8_t buf[read_per_wait];
    ssize_t n;
    do n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
    if (n <= 0) {
        drop(c);
        return;
    }
    const bool was_greeted = c.peer.greeted;
    std::string keys;
    const PeerVerdict verdict = proto_peer_take(c.peer, buf, static_cast<std::size_t>(n), keys);
    const std::string whole = whole_keys(c, keys);
    if (!whole.empty()) host_push_keys(whole);
    switch (verdict) {
    case PeerVerdict::close: drop(c); return;
    case PeerVerdict::close_after_send:
        note_refusal(Refusal::version, c.who, "it speaks another console protocol version");
        c.close_when_sent = true;
        send_pending(c);
        return;
    case PeerVerdict::go_on: break;
    }
    if (!was_greeted && c.peer.greeted) {
        count_clients(); // it may be a monitor's, which is drawn nothing
        if (proto_peer_views(c.peer)) fetch_view();
        bring_up_to_date(c);
    }
}

} // namespace

bool host_console_serve(const std::string& dir, int node, const std::string& group, ConsoleViewSource source,
                        ConsoleRefusalNote refused, std::string& why, std::string& note)
{
    if (server.serving) return true;
    if (!host_console_listen(dir, node, group, server.listener, why)) return false;
    note = server.listener.note;
    server.serving = true;
    host_trace("console", "served for attach and monitor in " + dir + ", node " + std::to_string(node));
    server.node_number = node;
    server.view_source = source;
    server.refusal_note = refused;
    for (RefusalRecord& r : server.refusals) r = RefusalRecord {};
    // Where the door's notes.log goes (it is named relative to this), for a
    // monitor to read the notes of callers nobody answered.
    if (char cwd[4096]; getcwd(cwd, sizeof cwd)) server.newest_status.folder = cwd;
    if (const char* ms = host_test_switch(TestSwitch::client_stall_ms); ms && *ms) {
        const int v = std::atoi(ms);
        if (v > 0) server.stall_ms = v;
    }
    host_add_restore(host_console_end);
    return true;
}

bool host_console_attached() { return server.viewers != 0; }

const std::string& host_console_path() { return server.serving ? server.listener.path : server.no_path; }

void host_console_changed()
{
    if (!host_console_attached()) return;
    fetch_view();
    for (Client& c : server.clients) bring_up_to_date(c);
}

void host_console_status(const DoorStatus& status)
{
    std::string folder = std::move(server.newest_status.folder);
    server.newest_status = status;
    server.newest_status.folder = std::move(folder);
    for (Client& c : server.clients) {
        if (c.fd < 0) continue;
        before_queue(c);
        if (proto_peer_status(c.peer, server.newest_status)) send_pending(c);
    }
}

void host_console_bell(std::uint16_t hz, std::uint16_t ms)
{
    if (!host_console_attached()) return;
    for (Client& c : server.clients) {
        if (c.fd < 0) continue;
        before_queue(c);
        proto_peer_bell(c.peer, hz, ms);
        send_pending(c);
    }
}

void host_console_end()
{
    if (!server.serving) return;
    fetch_view();
    for (Client& c : server.clients) {
        if (c.fd < 0) continue;
        bring_up_to_date(c);
        if (c.fd < 0) continue;
        proto_peer_end(c.peer);
        send_pending(c);
        drop(c);
    }
    host_console_close(server.listener);
    server.serving = false;
}

int host_console_watch(pollfd* fds, int room, int& timeout_ms)
{
    server.watched_count = 0;
    if (!server.serving || room <= 0) return 0;
    fds[0] = {server.listener.fd, POLLIN, 0};
    server.watched[0] = -1;
    int n = 1;
    const bool keys_wanted = host_keys_queued() < keyboard_room;
    const std::int64_t now = host_now_ms();
    for (int i = 0; i < static_cast<int>(server.clients.size()) && n < room; ++i) {
        Client& c = server.clients[i];
        if (c.fd < 0) continue;
        short events = 0;
        if (keys_wanted && !c.close_when_sent) events |= POLLIN;
        if (has_pending(c)) events |= POLLOUT;
        if (bytes_wait(c, now)) {
            const std::int64_t left = c.waiting_since + server.stall_ms - now;
            const int bound = left > 0 ? static_cast<int>(left) : 0;
            if (timeout_ms < 0 || bound < timeout_ms) timeout_ms = bound;
        }
        if (!c.peer.greeted && !c.close_when_sent) {
            const std::int64_t left = c.hello_by - host_real_now_ms();
            const int bound = left > 0 ? static_cast<int>(left) : 0;
            if (timeout_ms < 0 || bound < timeout_ms) timeout_ms = bound;
        }
        fds[n] = {c.fd, events, 0};
        server.watched[n] = i;
        ++n;
    }
    server.watched_count = n;
    return n;
}

void host_console_service(const pollfd* fds, int n)
{
    if (n != server.watched_count) return;
    bool accept_now = false;
    for (int k = 0; k < n; ++k) {
        if (server.watched[k] < 0) {
            accept_now = fds[k].revents != 0;
            continue;
        }
        Client& c = server.clients[server.watched[k]];
        const short ev = fds[k].revents;
        if (c.fd < 0 || c.fd != fds[k].fd) continue;
        if (ev & POLLIN) read_client(c);
        if (c.fd >= 0 && (ev & (POLLERR | POLLNVAL))) drop(c);
        if (c.fd >= 0 && (ev & POLLOUT)) {
            const bool had = has_pending(c);
            if (send_pending(c) && had && !has_pending(c)) {
                // It read again: the newest state, not the steps in between.
                if (proto_peer_views(c.peer)) fetch_view();
                bring_up_to_date(c);
            }
        }
        if (c.fd >= 0 && !(ev & POLLIN) && (ev & POLLHUP)) drop(c);
    }
    // A client that holds bytes it does not take is dropped after the stall
    // bound: it must not hold a queue (nor the door's attention) for ever.
    const std::int64_t now = host_now_ms();
    for (Client& c : server.clients)
        if (c.fd >= 0 && bytes_wait(c, now) && now - c.waiting_since >= server.stall_ms) drop(c);
    // One that never said hello gives its slot back.
    const std::int64_t real_now = host_real_now_ms();
    for (Client& c : server.clients)
        if (c.fd >= 0 && !c.peer.greeted && !c.close_when_sent && real_now >= c.hello_by) {
            note_refusal(Refusal::no_hello, c.who, "no hello within " + std::to_string(hello_limit_ms / 1000) + " s");
            drop(c);
        }
    if (accept_now) accept_clients();
}
