// The gateway's loop: HTTP, the WebSockets, the doors' console connections.
// Boost.Beast and Asio live in this file alone (they are heavy to compile),
// and Asio is the gateway's operating-system layer: its sockets, its
// descriptors, its timers and its signals; its TLS is Asio's over OpenSSL.
#include "web/web_gateway.h"

#include <utility> // before Asio: Boost 1.74 uses std::exchange without it
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/ssl.hpp>
#include <openssl/crypto.h>
#include <openssl/ssl.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <deque>
#include <functional>
#include <type_traits>
#include <map>
#include <set>
#include <memory>
#include <vector>

#include "common/console_protocol.h"
#include "common/unread_notes.h"
#include "host/append_file.h"
#include "host/client_reads.h"
#include "host/console_link.h"
#include "host/cp437.h"
#include "host/host.h"
#include "host/monitor_client.h"
#include "host/monitor_notes.h"
#include "host/run_folder.h"
#include "host/secret_file.h"
#include "host/web_link.h"
#include "common/web_code.h"
#include "web/web_devices.h"
#include "web/web_limits.h"
#include "web/web_page.h"
#include "web/web_wire.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;
using tls_stream = beast::ssl_stream<beast::tcp_stream>;

constexpr auto login_timeout = std::chrono::seconds(5);
constexpr auto request_timeout = std::chrono::seconds(15);
// A year: browsers keep to TLS for the host that long after any response.
constexpr const char* hsts_value = "max-age=31536000";
constexpr int unauthenticated_max = 16;
// The kernel's send buffer of a browser's socket: a few whole screens, so
// that a browser that stops reading is seen as backed up soon, not after
// megabytes of loopback buffer.
constexpr int browser_send_buffer = 65536;
// A text message is a command or a secret; a binary one at most 128 keys.
constexpr std::size_t message_max = 256;
// A socket refused while its door has bound it and not yet listened.
constexpr auto retry_after = std::chrono::milliseconds(20);
constexpr int retry_times = 25;
// How long a page link's session lets its page reconnect to the node.
constexpr std::int64_t session_life_seconds = 60 * 60;

struct Gateway;
struct Browser;

// One console connection of one browser to one door.
struct Link {
    std::string path;
    int node = 0;
    int pid = 0;
    bool full = false; // view and keys; else the status alone
    asio::posix::stream_descriptor socket;
    DoorReader reader;
    bool waiting = false; // a read wait is out
    bool paging = false;
    bool ended = false;
    // What the browser was last sent of the view (full links).
    ConsoleView sent;
    bool screen_sent = false;
    bool view_dirty = false;

    explicit Link(asio::io_context& io) : socket(io) {}
};

std::string device_log_path() { return host_secret_file_path("web.log"); }

std::string log_stamp()
{
    const HostTime t = host_local_time();
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", t.year, t.month, t.day, t.hour, t.minute,
                  t.second);
    return text;
}

// What a page link's code was exchanged for: a token for one node, kept in
// memory alone (a restart of the gateway ends every session).
struct LinkSession {
    std::string hash; // SHA-256 of the token
    int node = 0;
    std::int64_t expiry = 0;
};

struct Gateway {
    asio::io_context io;
    WebOptions options;
    PublicOrigin origin;
    std::string dir;
    std::string devices_path;
    std::string log_path;
    LoginLimits limits;
    // The TLS context of new connections (null: plain HTTP). A re-read
    // replaces it; connections made with the old one keep it.
    std::shared_ptr<ssl::context> tls;
    WebPage page = web_page_make();
    std::chrono::milliseconds stall {30000}; // as the doors' own rule for a client
    int unauthenticated = 0;
    tcp::acceptor acceptor {io};
    asio::posix::stream_descriptor folder_events {io};
    MonitorWatch watch;
    asio::signal_set signals {io};
    std::vector<std::weak_ptr<Browser>> browsers;
    // The callers' notes not yet read (in --monitor's notes view, whose
    // marks this reads and never writes), by door folder.
    std::map<std::string, int> unread;
    // Folders whose notes.log the log named as unreadable, so that it says
    // so once, not at every change in the folder.
    std::set<std::string> notes_refused;
    // Page links' codes already used, by hash: the door's file stays in the
    // sticky folder, which the gateway may not clean.
    std::set<std::string> spent_codes;
    std::vector<LinkSession> sessions;

    // A code's login for node: false with why (for the log) unless it is
    // the node's current code, unspent and in time, of a door still there.
    bool take_code(int node, const std::string& code, std::string& why);
    // A session's login: its node, or 0.
    int take_session(const std::string& token);

    int unread_total() const
    {
        int sum = 0;
        for (const auto& [folder, count] : unread) sum += count;
        return sum;
    }
    // A door's folder, told in its status: counted and watched from now on.
    void learn_folder(const std::string& folder);
    // Counts every known folder's notes again; true when the total changed.
    bool count_notes();

    void log(const std::string& text)
    {
        const std::string line = log_stamp() + " " + text + "\n";
        host_write_stderr("corvchat --web: " + text + "\n");
        if (!log_path.empty()) (void)host_append_locked(log_path.c_str(), line);
    }

    void folder_changed();
    void wait_folder();
    void accept();
    void wait_signals();
    // SIGHUP: what the gateway holds read again.
    void reload();
    // --cert and --key read again; the old context kept when they fail.
    void reload_tls();
};

// A TLS context of the certificate chain and key (PEM text), TLS 1.2 or
// later. Null with why.
std::shared_ptr<ssl::context> make_tls(const std::string& cert, const std::string& key, std::string& why)
{
    auto ctx = std::make_shared<ssl::context>(ssl::context::tls_server);
    SSL_CTX_set_min_proto_version(ctx->native_handle(), TLS1_2_VERSION);
    ctx->set_options(ssl::context::default_workarounds | ssl::context::single_dh_use);
    error_code ec;
    ctx->use_certificate_chain(asio::buffer(cert), ec);
    if (ec) {
        why = "the certificate does not read (" + ec.message() + ")";
        return nullptr;
    }
    // OpenSSL checks here that the key is the certificate's.
    ctx->use_private_key(asio::buffer(key), ssl::context::pem, ec);
    if (ec) {
        why = "the key was refused (" + ec.message() + ")";
        return nullptr;
    }
    return ctx;
}

// --cert and --key read and made a context. Null with why.
std::shared_ptr<ssl::context> read_tls(const WebOptions& options, std::string& why)
{
    std::string cert, key;
    if (!host_pem_file_read(options.cert, cert, why) || !host_pem_file_read(options.key, key, why)) return nullptr;
    auto ctx = make_tls(cert, key, why);
    // The key's text is not left in freed memory.
    OPENSSL_cleanse(key.data(), key.size());
    return ctx;
}

std::int64_t now_ms() { return host_real_now_ms(); }

// The security headers of every response.
template <class Fields> void secure_headers(Fields& f, const Gateway& g)
{
    f.set("Content-Security-Policy", web_csp(g.origin));
    f.set("Referrer-Policy", "no-referrer");
    f.set("X-Content-Type-Options", "nosniff");
    f.set(http::field::cache_control, "no-store");
    f.set("X-Frame-Options", "DENY");
    f.set(http::field::server, "corvchat");
    // Over its own TLS, or behind a proxy that serves the https origin.
    if (g.tls || g.origin.secure) f.set(http::field::strict_transport_security, hsts_value);
}

// A browser's WebSocket over TCP or over TLS: what Browser asks of it.
struct Channel {
    virtual ~Channel() = default;
    virtual void set_up(Gateway& g) = 0;
    virtual void accept(const http::request<http::string_body>& req, std::function<void(error_code)> done) = 0;
    virtual void read(beast::flat_buffer& in, std::function<void(error_code, std::size_t)> done) = 0;
    virtual bool got_text() const = 0;
    virtual void write(const std::string& message, bool binary, std::function<void(error_code, std::size_t)> done) = 0;
    virtual void close(std::function<void(error_code)> done) = 0;
};

template <class Next> struct ChannelOver : Channel {
    websocket::stream<Next> ws;
    std::shared_ptr<ssl::context> tls; // kept while its connection lives

    ChannelOver(Next&& next, std::shared_ptr<ssl::context> context) : ws(std::move(next)), tls(std::move(context)) {}

    void set_up(Gateway& g) override
    {
        // A browser that has sent nothing for the stall time is pinged at
        // half of it and dropped at the end: a live page answers pings (and
        // sends its own heartbeat), a stalled or vanished one does not, and
        // its door connections go with it.
        ws.set_option(websocket::stream_base::timeout {std::chrono::seconds(10), g.stall, true});
        ws.read_message_max(message_max);
        websocket::permessage_deflate none;
        none.server_enable = false;
        none.client_enable = false;
        ws.set_option(none);
        ws.set_option(websocket::stream_base::decorator([&g](websocket::response_type& res) { secure_headers(res, g); }));
        beast::get_lowest_layer(ws).expires_never();
    }
    void accept(const http::request<http::string_body>& req, std::function<void(error_code)> done) override
    {
        ws.async_accept(req, std::move(done));
    }
    void read(beast::flat_buffer& in, std::function<void(error_code, std::size_t)> done) override
    {
        ws.async_read(in, std::move(done));
    }
    bool got_text() const override { return ws.got_text(); }
    void write(const std::string& message, bool binary, std::function<void(error_code, std::size_t)> done) override
    {
        ws.binary(binary);
        ws.async_write(asio::buffer(message), std::move(done));
    }
    void close(std::function<void(error_code)> done) override
    {
        ws.async_close(websocket::close_code::policy_error, std::move(done));
    }
};

// A browser's WebSocket, from its upgrade to its close.
struct Browser : std::enable_shared_from_this<Browser> {
    Gateway& g;
    std::unique_ptr<Channel> ws;
    std::string address;
    beast::flat_buffer in;
    asio::steady_timer login_timer;
    bool counted = true; // among the not logged in
    bool logged_in = false;
    bool quiet = false;      // nothing more is read from it
    bool want_close = false; // closed once what is queued is written
    bool dead = false;       // the socket failed or closed
    std::string device;
    int only_node = 0; // a page link's login: this node and no other
    std::deque<std::pair<std::string, bool>> out; // message, binary
    std::size_t queued = 0;
    bool writing = false;
    std::vector<std::shared_ptr<Link>> links;
    std::shared_ptr<Link> attached;
    std::map<std::string, int> retries;
    // Doors that refused this browser (their 8 clients taken), by socket:
    // a row with the door's words, tried again when the folder changes.
    std::map<std::string, BoardNode> refusals;
    asio::steady_timer retry_timer;
    bool retry_armed = false;

    Browser(Gateway& gateway, std::unique_ptr<Channel> channel, std::string addr)
        : g(gateway), ws(std::move(channel)), address(std::move(addr)), login_timer(gateway.io),
          retry_timer(gateway.io)
    {
    }

    ~Browser()
    {
        if (counted) --g.unauthenticated;
        for (auto& l : links) drop(*l);
    }

    void start(const http::request<http::string_body>& req)
    {
        ws->set_up(g);
        auto self = shared_from_this();
        ws->accept(req, [self](error_code ec) {
            if (ec) return;
            self->login_timer.expires_after(login_timeout);
            self->login_timer.async_wait([self](error_code tec) {
                if (!tec && !self->logged_in && !self->quiet) {
                    self->g.log("login timed out from " + self->address);
                    self->close();
                }
            });
            self->read();
        });
    }

    void read()
    {
        auto self = shared_from_this();
        ws->read(in, [self](error_code ec, std::size_t) {
            if (ec) return self->gone();
            const std::string data = beast::buffers_to_string(self->in.data());
            self->in.consume(self->in.size());
            const bool binary = !self->ws->got_text();
            self->take(web_read_browser(data, binary));
            if (!self->quiet) self->read();
        });
    }

    void take(const BrowserMessage& m)
    {
        if (!logged_in) {
            if (m.kind == BrowserKind::device || m.kind == BrowserKind::pair || m.kind == BrowserKind::code ||
                m.kind == BrowserKind::session)
                return login(m);
            g.log("closed before login (not a login message) from " + address);
            return close();
        }
        switch (m.kind) {
        case BrowserKind::ping: send(web_json_pong(), false); return;
        case BrowserKind::attach: attach(m.node); return;
        case BrowserKind::detach: detach("detached"); return;
        case BrowserKind::keys:
            if (attached && !attached->ended && !host_console_send_keys(attached->socket.native_handle(), m.keys)) {
                attached->ended = true;
                end_attach("node " + std::to_string(attached->node) + " does not take keys");
            }
            return;
        default:
            g.log("closed: a message that does not read, from device " + device + " at " + address);
            close();
            return;
        }
    }

    void login(const BrowserMessage& m)
    {
        login_timer.cancel();
        const bool pairing = m.kind == BrowserKind::pair;
        const std::string hash = web_hash_prefix(m.secret);
        int delay_ms = 0;
        if (!web_login_allowed(g.limits, address, now_ms(), delay_ms)) {
            g.log("login refused from " + address + " (too many failed logins; secret " + hash + ")");
            auto self = shared_from_this();
            quiet = true;
            login_timer.expires_after(std::chrono::milliseconds(delay_ms));
            login_timer.async_wait([self](error_code) {
                self->send(web_json_denied("too many failed logins; wait a minute"), false);
                self->close();
            });
            return;
        }
        if (m.kind == BrowserKind::code || m.kind == BrowserKind::session) return login_link(m, hash);
        std::string text, why, name, token;
        std::vector<WebDevice> devices;
        if (!host_secret_file_read(g.devices_path, text, why)) {
            g.log("login refused from " + address + ": " + why);
            send(web_json_denied("the gateway cannot read its devices"), false);
            return close();
        }
        devices = web_devices_parse(text);
        const LoginResult result = web_devices_login(devices, m.secret, pairing, name, token);
        if (result == LoginResult::paired &&
            !host_secret_file_write(g.devices_path, web_devices_text(devices), why)) {
            g.log("pairing of " + name + " from " + address + " not saved: " + why);
            send(web_json_denied("the gateway cannot save the device"), false);
            return close();
        }
        if (result == LoginResult::refused) {
            web_login_failed(g.limits, address, now_ms());
            g.log("login failed from " + address + " (" + (pairing ? "pairing secret " : "device token ") + hash + ")");
            send(web_json_denied("not a device of this gateway"), false);
            return close();
        }
        now_logged_in(name);
        g.log((pairing ? "paired and logged in: device " : "logged in: device ") + name + " from " + address);
        send(pairing ? web_json_paired(name, token) : web_json_welcome(name), false);
        scan();
    }

    // A login that succeeded: no longer one of the sockets waiting to log in.
    void now_logged_in(const std::string& who)
    {
        web_login_succeeded(g.limits, address);
        logged_in = true;
        counted = false;
        --g.unauthenticated;
        device = who;
    }

    // A page link's code, or the session it was exchanged for.
    void login_link(const BrowserMessage& m, const std::string& hash)
    {
        const bool code = m.kind == BrowserKind::code;
        std::string why;
        int node = 0;
        if (code) node = g.take_code(m.node, m.secret, why) ? m.node : 0;
        else if ((node = g.take_session(m.secret)) == 0) why = "not a session of this gateway";
        if (node == 0) {
            web_login_failed(g.limits, address, now_ms());
            g.log("login failed from " + address + " (" + (code ? "page link for node " + std::to_string(m.node) +
                  ", code " : std::string("session token ")) + hash + ": " + why + ")");
            send(web_json_denied(code ? "this link is used, out of date or not this node's" : "the session ended"),
                 false);
            return close();
        }
        only_node = node;
        now_logged_in("page link for node " + std::to_string(node));
        std::string token;
        if (code) {
            if (!web_random_hex(token)) {
                g.log("login from " + address + " with a page link: no randomness for its session");
                send(web_json_denied("the gateway cannot make a session"), false);
                return close();
            }
            g.sessions.push_back({web_hash_hex(token), node, host_wall_seconds() + session_life_seconds});
            send(web_json_session(node, token), false);
        } else {
            send(web_json_welcome(device), false);
        }
        g.log("logged in: " + device + " from " + address + (code ? " (code " : " (session ") + hash + ")");
        scan();
    }

    // The board's connections to the doors in the folder now.
    void scan()
    {
        if (!logged_in || quiet) return;
        std::vector<ConsoleNode> nodes;
        std::string why;
        (void)host_console_list(g.dir, nodes, why);
        bool changed = false;
        for (auto it = refusals.begin(); it != refusals.end();) {
            bool still = false;
            for (const ConsoleNode& n : nodes) still = still || n.path == it->first;
            it = still ? std::next(it) : refusals.erase(it);
        }
        for (std::size_t i = links.size(); i-- > 0;) {
            bool still = false;
            for (const ConsoleNode& n : nodes) still = still || n.path == links[i]->path;
            if (!still && links[i] != attached) {
                drop(*links[i]);
                links.erase(links.begin() + static_cast<std::ptrdiff_t>(i));
                changed = true;
            }
        }
        if (only_node) std::erase_if(nodes, [this](const ConsoleNode& n) { return n.node != only_node; });
        for (const ConsoleNode& n : nodes) {
            bool have = false;
            for (const auto& l : links) have = have || l->path == n.path;
            if (!have) changed = open(n.path, n.node, n.pid, false) || changed;
        }
        if (changed) send_board();
    }

    bool open(const std::string& path, int node, int pid, bool full)
    {
        auto link = std::make_shared<Link>(g.io);
        link->path = path;
        link->node = node;
        link->pid = pid;
        link->full = full;
        int fd = -1;
        std::string why;
        const std::uint8_t wants = full ? proto_want_status : proto_want_status | proto_want_no_view;
        switch (host_console_open(path, wants, fd, why)) {
        case ConsoleOpen::ok: break;
        case ConsoleOpen::refused:
            if (!retries.count(path)) retries[path] = retry_times;
            if (--retries[path] > 0) arm_retry();
            else retries.erase(path);
            return false;
        case ConsoleOpen::failed: retries.erase(path); return false;
        }
        retries.erase(path);
        link->socket.assign(fd);
        links.push_back(link);
        wait(link);
        return true;
    }

    void arm_retry()
    {
        if (retry_armed) return;
        retry_armed = true;
        auto self = shared_from_this();
        retry_timer.expires_after(retry_after);
        retry_timer.async_wait([self](error_code ec) {
            self->retry_armed = false;
            if (!ec) self->scan();
        });
    }

    void drop(Link& l)
    {
        if (!l.socket.is_open()) return;
        int fd = l.socket.release();
        host_console_hangup(fd);
    }

    // A message the kernel has not taken yet: the browser is not reading,
    // so neither is the gateway for it; the doors keep the newest view.
    bool backed_up() const { return writing; }

    void wait(const std::shared_ptr<Link>& link)
    {
        if (link->waiting || link->ended || backed_up() || quiet) return;
        link->waiting = true;
        auto self = shared_from_this();
        link->socket.async_wait(asio::posix::descriptor_base::wait_read, [self, link](error_code ec) {
            link->waiting = false;
            if (ec || !link->socket.is_open()) return;
            self->read_link(link);
        });
    }

    void read_link(const std::shared_ptr<Link>& link)
    {
        DoorInput in;
        const ConsoleRead r = host_console_receive(link->socket.native_handle(), link->reader, in, 4);
        if (link->full) {
            if (in.view_changed) link->view_dirty = true;
            for (const DoorBell& b : in.bells) {
                std::string frame;
                proto_put_bell(frame, b.hz, b.ms);
                send(frame, true);
            }
            if (in.flags_changed || in.hello) {
                std::string frame;
                proto_put_state(frame, link->reader.flags);
                send(frame, true);
            }
        }
        const bool paging = link->reader.flags & proto_flag_paging ||
                            (link->reader.status_seen && link->reader.status.activity == DoorActivity::paging);
        if (paging && !link->paging) send(web_json_ring(link->node), false);
        link->paging = paging;
        if (in.status_changed && !link->reader.status.folder.empty()) g.learn_folder(link->reader.status.folder);
        if (in.status_changed || in.hello || in.flags_changed) send_board();
        if (r != ConsoleRead::more) {
            link->ended = true;
            const std::string why = cp437_text_to_utf8(in.why);
            if (in.refused) {
                BoardNode row;
                row.node = link->node;
                row.pid = link->pid;
                row.path = link->path;
                row.note = why;
                refusals[link->path] = row;
                g.log("node " + std::to_string(link->node) + " refused device " + device + " from " + address + ": " +
                      why);
            }
            if (link == attached)
                return end_attach(in.refused ? why : "node " + std::to_string(link->node) + " ended");
            remove(link);
            send_board();
            return;
        }
        pump();
        wait(link);
    }

    void remove(const std::shared_ptr<Link>& link)
    {
        drop(*link);
        std::erase(links, link);
    }

    void attach(int node)
    {
        if (only_node && node != only_node) {
            g.log("attach refused: " + device + " from " + address + " asked for node " + std::to_string(node));
            send(web_json_detached(node, "this link is for node " + std::to_string(only_node) + " only"), false);
            return;
        }
        if (attached) detach("detached");
        std::shared_ptr<Link> board;
        for (const auto& l : links)
            if (l->node == node && !board) board = l;
        std::string path;
        int pid = 0;
        if (board) {
            path = board->path;
            pid = board->pid;
            remove(board);
        } else {
            // A door that refused the board may have room by now.
            for (const auto& [p, row] : refusals)
                if (row.node == node && path.empty()) {
                    path = p;
                    pid = row.pid;
                }
            if (path.empty()) {
                send(web_json_detached(node, "no node " + std::to_string(node)), false);
                return;
            }
            refusals.erase(path);
        }
        if (!open(path, node, pid, true)) {
            send(web_json_detached(node, "node " + std::to_string(node) + " cannot be reached"), false);
            scan();
            return;
        }
        attached = links.back();
        g.log("attach: device " + device + " from " + address + " to node " + std::to_string(node));
        send(web_json_attached(node), false);
    }

    void detach(const std::string& why)
    {
        if (!attached) return;
        const std::shared_ptr<Link> was = attached;
        end_attach(why);
        (void)was;
    }

    // The full connection closed; the board's comes back.
    void end_attach(const std::string& why)
    {
        const std::shared_ptr<Link> was = attached;
        // The door's last screen (its end sends it) goes before the detach.
        queue_view(*was);
        attached.reset();
        g.log("detach: device " + device + " from " + address + " from node " + std::to_string(was->node) + " (" +
              why + ")");
        remove(was);
        send(web_json_detached(was->node, why), false);
        scan();
        send_board();
    }

    void send_board()
    {
        std::vector<BoardNode> nodes;
        for (const auto& l : links) {
            if (l->ended) continue;
            BoardNode n;
            n.node = l->node;
            n.pid = l->pid;
            n.path = l->path;
            n.have_status = l->reader.status_seen;
            n.status = l->reader.status;
            n.paging = l->paging;
            nodes.push_back(n);
        }
        for (const auto& [path, row] : refusals) {
            bool linked = false;
            for (const auto& l : links) linked = linked || (l->path == path && !l->ended);
            if (!linked) nodes.push_back(row);
        }
        std::sort(nodes.begin(), nodes.end(), [](const BoardNode& a, const BoardNode& b) {
            return a.node != b.node ? a.node < b.node : a.pid < b.pid;
        });
        // Only the newest board is worth sending: one queued is replaced.
        for (auto& [text, binary] : out)
            if (!binary && text.rfind("{\"t\":\"board\"", 0) == 0 && &text != &out.front().first) {
                queued -= text.size();
                text = web_json_board(nodes, g.unread_total());
                queued += text.size();
                return;
            }
        send(web_json_board(nodes, g.unread_total()), false);
    }

    void send(std::string message, bool binary)
    {
        if (want_close || dead) return;
        queued += message.size();
        out.emplace_back(std::move(message), binary);
        pump();
    }

    // The view's newest diff, when it changed since the browser was sent it.
    void queue_view(Link& l)
    {
        if (!l.view_dirty || !l.reader.screen_seen) return;
        std::string frames;
        if (!l.screen_sent) proto_put_screen(frames, l.reader.view);
        else proto_put_changes(frames, l.sent, l.reader.view);
        l.sent = l.reader.view;
        l.screen_sent = true;
        l.view_dirty = false;
        if (frames.empty()) return;
        queued += frames.size();
        out.emplace_back(std::move(frames), true);
    }

    // Writes the next message; with nothing queued, the attached view's
    // newest diff.
    void pump()
    {
        if (writing || dead) return;
        if (out.empty() && want_close) {
            writing = true;
            auto self = shared_from_this();
            ws->close([self](error_code) { self->gone(); });
            return;
        }
        if (out.empty() && attached) queue_view(*attached);
        if (out.empty()) return;
        writing = true;
        auto self = shared_from_this();
        ws->write(out.front().first, out.front().second, [self](error_code ec, std::size_t) {
            self->writing = false;
            if (ec) return self->gone();
            if (self->dead) return;
            self->queued -= self->out.front().first.size();
            self->out.pop_front();
            // Room again: the doors held back are read.
            for (const auto& l : self->links) self->wait(l);
            self->pump();
        });
    }

    // What is queued (a refusal's reason) goes out first; the close follows.
    void close()
    {
        if (want_close) return;
        want_close = true;
        quiet = true;
        login_timer.cancel();
        pump();
    }

    void gone()
    {
        if (dead) return;
        dead = true;
        quiet = true;
        login_timer.cancel();
        retry_timer.cancel();
        if (logged_in) {
            g.log("gone: device " + device + " from " + address);
            if (attached) g.log("detach: device " + device + " from " + address + " from node " +
                                std::to_string(attached->node) + " (the browser went)");
        }
        attached.reset();
        for (auto& l : links) drop(*l);
        links.clear();
    }
};

// One HTTP connection (Stream: beast::tcp_stream, or tls_stream over one):
// the page's files, or the upgrade to a WebSocket.
template <class Stream> struct HttpSession : std::enable_shared_from_this<HttpSession<Stream>> {
    static constexpr bool over_tls = std::is_same_v<Stream, tls_stream>;
    Gateway& g;
    Stream stream;
    std::shared_ptr<ssl::context> tls; // kept while this connection lives
    beast::flat_buffer buffer;
    std::string peer;    // the socket's
    std::string address; // the client's, as the log and the login limit name it
    std::unique_ptr<http::request_parser<http::string_body>> parser;

    HttpSession(Gateway& gateway, Stream&& s, std::shared_ptr<ssl::context> context)
        : g(gateway), stream(std::move(s)), tls(std::move(context))
    {
        error_code ec;
        const auto end = beast::get_lowest_layer(stream).socket().remote_endpoint(ec);
        peer = ec ? "unknown" : end.address().to_string();
        address = peer;
    }

    // The TLS handshake first (within the request's time), then requests.
    void start()
    {
        if constexpr (over_tls) {
            beast::get_lowest_layer(stream).expires_after(request_timeout);
            auto self = this->shared_from_this();
            stream.async_handshake(ssl::stream_base::server, [self](error_code ec) {
                if (!ec) self->read();
            });
        } else {
            read();
        }
    }

    void read()
    {
        parser = std::make_unique<http::request_parser<http::string_body>>();
        parser->header_limit(8192);
        parser->body_limit(1024);
        beast::get_lowest_layer(stream).expires_after(request_timeout);
        auto self = this->shared_from_this();
        http::async_read(stream, buffer, *parser, [self](error_code ec, std::size_t) {
            if (ec) return;
            self->answer(self->parser->release());
        });
    }

    void respond(http::status status, std::string body, const char* type, bool keep)
    {
        auto res = std::make_shared<http::response<http::string_body>>(status, 11);
        secure_headers(res->base(), g);
        res->set(http::field::content_type, type);
        res->body() = std::move(body);
        res->keep_alive(keep);
        res->prepare_payload();
        auto self = this->shared_from_this();
        http::async_write(stream, *res, [self, res, keep](error_code ec, std::size_t) {
            if (ec) return;
            if (keep) return self->read();
            if constexpr (over_tls) {
                self->stream.async_shutdown([self](error_code) {});
            } else {
                error_code ignored;
                self->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            }
        });
    }

    void answer(http::request<http::string_body> req)
    {
        const std::string target(req.target());
        const auto xff = req.find("X-Forwarded-For");
        address = xff == req.end() ? peer : web_client_address(peer, xff->value());
        if (websocket::is_upgrade(req)) {
            if (target != "/ws") return respond(http::status::not_found, "no such socket\n", "text/plain", false);
            const auto origin = req.find(http::field::origin);
            if (origin == req.end() || std::string(origin->value()) != g.origin.origin) {
                g.log("WebSocket refused from " + address + ": Origin " +
                      (origin == req.end() ? std::string("missing") : "\"" + std::string(origin->value()) + "\""));
                return respond(http::status::forbidden, "wrong origin\n", "text/plain", false);
            }
            if (g.unauthenticated >= unauthenticated_max) {
                g.log("WebSocket refused from " + address + ": too many sockets not logged in");
                return respond(http::status::service_unavailable, "busy\n", "text/plain", false);
            }
            ++g.unauthenticated;
            auto channel = std::make_unique<ChannelOver<Stream>>(std::move(stream), tls);
            auto browser = std::make_shared<Browser>(g, std::move(channel), address);
            g.browsers.push_back(browser);
            std::erase_if(g.browsers, [](const std::weak_ptr<Browser>& b) { return b.expired(); });
            browser->start(req);
            return;
        }
        if (req.method() != http::verb::get && req.method() != http::verb::head)
            return respond(http::status::method_not_allowed, "GET only\n", "text/plain", false);
        const std::string path = target.substr(0, target.find('?'));
        const WebAsset* asset = web_page_find(g.page, path);
        if (!asset) return respond(http::status::not_found, "not found\n", "text/plain", req.keep_alive());
        respond(http::status::ok, std::string(asset->body), asset->type, req.keep_alive());
    }
};

bool Gateway::take_code(int node, const std::string& code, std::string& why)
{
    std::string line;
    WebCode stored;
    if (!host_web_code_read(dir, node, line, why)) return false;
    if (!web_code_parse(line, stored) || stored.node != node) {
        why = "node " + std::to_string(node) + "'s code file does not read";
        return false;
    }
    const std::string hash = web_hash_hex(code);
    if (hash.size() != stored.hash.size() || CRYPTO_memcmp(hash.data(), stored.hash.data(), hash.size()) != 0) {
        why = "not node " + std::to_string(node) + "'s current code";
        return false;
    }
    if (spent_codes.count(hash)) {
        why = "the code was used already";
        return false;
    }
    const std::int64_t now = host_wall_seconds();
    if (now >= stored.expiry || now < stored.start) {
        why = "the code is out of date";
        return false;
    }
    std::vector<ConsoleNode> nodes;
    (void)host_console_list(dir, nodes, why);
    bool served = false;
    for (const ConsoleNode& n : nodes) served = served || (n.node == node && (n.pid == 0 || n.pid == stored.pid));
    if (!served || !host_process_alive(stored.pid)) {
        why = "the door that made the code no longer serves node " + std::to_string(node);
        return false;
    }
    spent_codes.insert(hash);
    return true;
}

int Gateway::take_session(const std::string& token)
{
    const std::int64_t now = host_wall_seconds();
    std::erase_if(sessions, [now](const LinkSession& s) { return s.expiry <= now; });
    const std::string hash = web_hash_hex(token);
    int node = 0;
    // Every one compared, so that the time tells nothing of which matched.
    for (const LinkSession& s : sessions)
        if (s.hash.size() == hash.size() && CRYPTO_memcmp(s.hash.data(), hash.data(), hash.size()) == 0) node = s.node;
    return node;
}

void Gateway::accept()
{
    acceptor.async_accept([this](error_code ec, tcp::socket socket) {
        if (!ec) {
            error_code ignored;
            socket.set_option(asio::socket_base::send_buffer_size(browser_send_buffer), ignored);
            if (tls)
                std::make_shared<HttpSession<tls_stream>>(*this, tls_stream(beast::tcp_stream(std::move(socket)), *tls),
                                                          tls)
                    ->start();
            else
                std::make_shared<HttpSession<beast::tcp_stream>>(*this, beast::tcp_stream(std::move(socket)), nullptr)
                    ->start();
        }
        if (acceptor.is_open()) accept();
    });
}

void Gateway::wait_signals()
{
    signals.async_wait([this](error_code ec, int signal) {
        if (ec) return;
        // SIGHUP is a reload (systemctl reload, a renewal's hook), never an
        // end: a gateway that a reload stopped would leave the sysop's
        // phone without an answer until someone noticed.
        if (signal == SIGHUP) {
            reload();
            return wait_signals();
        }
        log("stopping");
        io.stop();
    });
}

void Gateway::reload()
{
    if (tls) return reload_tls();
    // Nothing else is held: the devices file is read at every login (a
    // revoke counts from the next one) and web.log opened for every line
    // (a rotated log is made again at the next).
    log("reload: no certificate to read again; devices and web.log are read at each use");
}

void Gateway::reload_tls()
{
    std::string why;
    auto fresh = read_tls(options, why);
    if (!fresh) return log("certificate not read again, the one in use kept: " + why);
    tls = std::move(fresh);
    log("certificate read again from " + options.cert);
}

void Gateway::wait_folder()
{
    folder_events.async_wait(asio::posix::descriptor_base::wait_read, [this](error_code ec) {
        if (ec) return;
        folder_changed();
        wait_folder();
    });
}

void Gateway::folder_changed()
{
    host_folder_events_drain(folder_events.native_handle());
    const bool notes = count_notes();
    for (const auto& weak : browsers)
        if (auto b = weak.lock()) {
            b->retries.clear();
            b->scan();
            if (notes && b->logged_in) b->send_board();
        }
}

void Gateway::learn_folder(const std::string& folder)
{
    if (unread.count(folder)) return;
    unread[folder] = 0;
    (void)host_monitor_watch_notes(watch, folder);
    if (count_notes())
        for (const auto& weak : browsers)
            if (auto b = weak.lock(); b && b->logged_in) b->send_board();
}

bool Gateway::count_notes()
{
    const int before = unread_total();
    const std::vector<NotesMark> marks = notes_state_parse(host_notes_state_load(host_notes_state_path()));
    for (auto& [folder, count] : unread) {
        NotesMark mark {folder, 0, 0};
        for (const NotesMark& m : marks)
            if (m.folder == folder) mark = m;
        const NotesRead got = host_notes_read(mark);
        // Under the unit the gateway reads notes.log as a member of the
        // console group: a file made before CONSOLEGROUP was set, or a
        // folder the group cannot reach, counts nothing, and the sysop must
        // learn why from somewhere.
        if (got.why.empty()) notes_refused.erase(folder);
        else if (notes_refused.insert(folder).second) log("notes not counted: " + got.why);
        std::size_t whole = 0;
        count = got.present ? static_cast<int>(notes_parse(got.text, whole).size()) : 0;
    }
    return unread_total() != before;
}

// The doors' page alerts link to this gateway: they read its URL in
// web.url. A gateway run by hand writes it itself. Under its unit root
// writes it before the start: a door believes web.url only from the
// folder's owner, root or its own user, never from any member of the
// console group, and the gateway's user is just a member. So a file of
// another user is left as it is (in the sticky folder it could not be
// replaced anyway) and only checked against this gateway's URL.
void announce_url(Gateway& g, const std::string& url)
{
    const std::string path = g.dir + "/web.url";
    std::string found, why, write_why;
    const bool theirs = host_web_url_others(g.dir) && host_web_url_read(g.dir, found, why);
    if (!theirs) {
        if (host_web_url_write(g.dir, url, write_why)) return;
        if (!host_web_url_read(g.dir, found, why)) return g.log("no links in page alerts: " + write_why + "; " + why);
    }
    const std::string whose = theirs ? "its owner wrote it" : "not replaced: " + write_why;
    if (found == url) return g.log(path + " names this gateway's URL (" + whose + ")");
    g.log("warning: " + path + " names " + found + ", not this gateway's " + url + " (" + whose +
          "): page alerts link there; give both the same URL");
}

} // namespace

int web_serve(const WebOptions& options, std::string& why)
{
    Gateway g;
    g.options = options;
    if (!web_bind_allowed(options, why)) return 1;
    const bool given = !options.dir.empty();
    g.dir = given ? options.dir : host_run_folder("");
    if (!given && !host_run_folder_prepare(g.dir, "", why)) return 1;
    if (!host_run_folder_trusted(g.dir, !given, why)) return 1;
    if (!host_monitor_open(g.dir, g.watch, why)) return 1;
    if (options.stall_ms > 0) g.stall = std::chrono::milliseconds(options.stall_ms);
    g.devices_path = host_secret_file_path("web-devices");
    g.log_path = device_log_path();
    std::string text;
    if (!host_secret_file_read(g.devices_path, text, why)) return 1;
    if (!options.cert.empty()) {
        g.tls = read_tls(options, why);
        if (!g.tls) return 1;
    }

    error_code ec;
    const auto address = asio::ip::make_address(options.host, ec);
    if (ec) {
        why = "--web listens at a numeric address, not " + options.host;
        return 1;
    }
    const tcp::endpoint at(address, options.port);
    g.acceptor.open(at.protocol(), ec);
    if (!ec) g.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) g.acceptor.bind(at, ec);
    if (!ec) g.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        why = "cannot listen at " + options.host + ":" + std::to_string(options.port) + ": " + ec.message();
        return 1;
    }
    // Without --url the origin is where it listens (port 0: the port chosen).
    WebOptions served = options;
    served.port = g.acceptor.local_endpoint(ec).port();
    if (!web_public_origin(web_public_url(served), g.origin)) {
        why = "the public URL " + web_public_url(served) + " does not read";
        return 1;
    }
    announce_url(g, web_public_url(served));
    // Asio owns the descriptor now; the watch keeps its number for the
    // door folders' watches added later.
    g.folder_events.assign(g.watch.inotify_fd);
    g.signals.add(SIGINT);
    g.signals.add(SIGTERM);
    g.signals.add(SIGHUP);
    g.wait_signals();
    std::signal(SIGPIPE, SIG_IGN);
    g.accept();
    g.wait_folder();
    const auto bound = g.acceptor.local_endpoint(ec);
    g.log("serving " + g.dir + " at " + bound.address().to_string() + ":" + std::to_string(bound.port()) + " for " +
          g.origin.origin);
    g.io.run();
    return 0;
}
