// corvchat --web over doors started as a BBS starts them, spoken to by a
// WebSocket client of the test's own: the page's headers; a device paired
// with the link --web-token printed, and its token logging in; the board
// with the callers; a page rung; an attach whose keys reach the caller and
// whose view shows the caller's reply; a detach; the refusals (origin,
// spent and wrong secrets, the login limit).
#include <utility> // before Asio: Boost 1.74 uses std::exchange without it
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <regex>

#include "attach_rig.h"
#include "common/console_protocol.h"
#include "web_rig.h"

namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;
using attach_test::ServedCall;

// Runs one asynchronous read started by start, for the rig's bound at most
// (Asio's blocking reads ignore SO_RCVTIMEO): false when it failed or did
// not end in time (the socket is then closed).
template <class Start> bool read_within(asio::io_context& io, tcp::socket& s, Start start)
{
    bool done = false;
    beast::error_code ec;
    start([&](beast::error_code e, std::size_t) {
        ec = e;
        done = true;
    });
    io.restart();
    io.run_for(std::chrono::milliseconds(rig::deadline_ms()));
    if (!done) {
        beast::error_code ignored;
        s.close(ignored);
        io.restart();
        io.run();
        return false;
    }
    return !ec || ec == http::error::end_of_stream;
}

http::response<http::string_body> get(int port, const std::string& target)
{
    asio::io_context io;
    tcp::socket s(io);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    http::request<http::empty_body> req(http::verb::get, target, 11);
    req.set(http::field::host, "127.0.0.1");
    http::write(s, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    if (!read_within(io, s, [&](auto done) { http::async_read(s, buf, res, done); }))
        ADD_FAILURE() << "no answer to GET " << target;
    return res;
}

// The gateway's answer to an upgrade request (origin "-": none sent).
int upgrade_status(int port, const std::string& origin, const std::string& target)
{
    asio::io_context io;
    tcp::socket s(io);
    s.connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)));
    http::request<http::empty_body> req(http::verb::get, target, 11);
    req.set(http::field::host, "127.0.0.1:" + std::to_string(port));
    req.set(http::field::upgrade, "websocket");
    req.set(http::field::connection, "Upgrade");
    req.set(http::field::sec_websocket_key, "dGhlIHNhbXBsZSBub25jZQ==");
    req.set(http::field::sec_websocket_version, "13");
    if (origin != "-") req.set(http::field::origin, origin);
    http::write(s, req);
    beast::flat_buffer buf;
    http::response<http::string_body> res;
    if (!read_within(io, s, [&](auto done) { http::async_read(s, buf, res, done); })) return -1;
    return static_cast<int>(res.result_int());
}

// A browser's WebSocket as the test drives it.
struct Browser {
    asio::io_context io;
    websocket::stream<tcp::socket> ws {io};
    DoorReader view;
    std::vector<std::string> texts; // every text message, in order
    std::string forwarded_for;      // sent as X-Forwarded-For when set

    Browser()
    {
        std::string hello;
        proto_put_door_hello(hello, DoorHello {});
        DoorInput in;
        proto_read_door(view, reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size(), in);
    }

    // origin "-": none sent. receive_buffer: the socket's, when set (a
    // small one makes a browser that stops reading back up soon).
    bool open(int port, const std::string& origin, const std::string& target = "/ws", int receive_buffer = 0)
    {
        beast::error_code ec;
        if (receive_buffer) {
            ws.next_layer().open(tcp::v4());
            ws.next_layer().set_option(asio::socket_base::receive_buffer_size(receive_buffer));
        }
        ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
                                ec);
        if (ec) return false;
        ws.set_option(websocket::stream_base::decorator([origin, this](websocket::request_type& req) {
            if (origin != "-") req.set(http::field::origin, origin);
            if (!forwarded_for.empty()) req.set("X-Forwarded-For", forwarded_for);
        }));
        ws.handshake("127.0.0.1:" + std::to_string(port), target, ec);
        return !ec;
    }

    void say(const std::string& text)
    {
        ws.text(true);
        ws.write(asio::buffer(text));
    }

    void keys(const std::string& bytes)
    {
        ws.binary(true);
        ws.write(asio::buffer(bytes));
    }

    // Reads until a text message holds what (binary ones go to the view).
    // False when the socket closes or stays quiet past the bound.
    bool until(const std::string& what)
    {
        for (const std::string& t : texts)
            if (t.find(what) != std::string::npos) return true;
        return read_until([&](const std::string& t) { return t.find(what) != std::string::npos; }, false);
    }

    // Reads until the view shows text.
    bool shows(const std::string& text)
    {
        return view_text().find(text) != std::string::npos ||
               read_until([&](const std::string&) { return view_text().find(text) != std::string::npos; }, true);
    }

    std::string view_text() const
    {
        std::string out;
        for (const auto& row : view.view.cells) {
            for (const ViewCell& c : row) out += static_cast<char>(c.ch);
            out += '\n';
        }
        return out;
    }

    bool closed()
    {
        return !read_until([](const std::string&) { return false; }, false);
    }

private:
    // Bounded in all, not only per message: a gateway that keeps sending
    // (a board a page's countdown changes) must not hold a failing test.
    template <class Done> bool read_until(Done done, bool after_binary)
    {
        for (const long long until = rig::now_ms() + rig::deadline_ms();;) {
            if (rig::now_ms() > until) return false;
            beast::flat_buffer buf;
            if (!read_within(io, ws.next_layer(), [&](auto done) { ws.async_read(buf, done); })) return false;
            const std::string data = beast::buffers_to_string(buf.data());
            if (ws.got_text()) {
                texts.push_back(data);
                if (!after_binary && done(data)) return true;
            } else {
                DoorInput in;
                if (proto_read_door(view, reinterpret_cast<const std::uint8_t*>(data.data()), data.size(), in) !=
                    DoorFault::none) {
                    ADD_FAILURE() << "the gateway sent frames that do not read";
                    return false;
                }
                if (after_binary && done(data)) return true;
            }
        }
    }
};

// Appends in place, as a door writes its notes (the file stays the same one).
void append(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::app | std::ios::binary);
    out << text;
}

std::string token_of(const std::string& paired)
{
    const std::string key = "\"token\":\"";
    const std::size_t at = paired.find(key);
    return at == std::string::npos ? "" : paired.substr(at + key.size(), 64);
}

std::string last_with(const std::vector<std::string>& texts, const std::string& what)
{
    for (auto it = texts.rbegin(); it != texts.rend(); ++it)
        if (it->find(what) != std::string::npos) return *it;
    return "";
}

struct WebGateway : testing::Test {
    rig::TempDir runtime, state;
    web_test::Env env;
    web_test::Gateway gateway;

    void SetUp() override
    {
        RIG_REQUIRE_PTY();
        env = {{"XDG_RUNTIME_DIR", runtime.path()}, {"XDG_STATE_HOME", state.path()}};
    }

    std::string pair_token()
    {
        const std::string secret = web_test::pairing_secret(web_test::add_device(env, "phone"));
        Browser b;
        if (!b.open(gateway.port, gateway.origin())) return "";
        b.say("pair " + secret);
        if (!b.until("\"t\":\"paired\"")) return "";
        return token_of(last_with(b.texts, "paired"));
    }
};

TEST_F(WebGateway, APairedPhoneSeesTheBoardRingsAttachesChatsAndDetaches)
{
    ServedCall one, two;
    one.set_up_node(1, "Ann Lee");
    two.set_up_node(2, "Bob Marsh");
    ASSERT_TRUE(gateway.start(env));
    ASSERT_TRUE(one.start("", env));
    ASSERT_TRUE(two.start("", env));
    ASSERT_TRUE(one.at_credits());
    ASSERT_TRUE(two.at_credits());

    // The page and its headers.
    const auto page = get(gateway.port, "/");
    EXPECT_EQ(page.result_int(), 200u);
    EXPECT_NE(page.body().find("/app.js"), std::string::npos);
    EXPECT_EQ(page[http::field::cache_control], "no-store");
    EXPECT_EQ(page["X-Content-Type-Options"], "nosniff");
    EXPECT_EQ(page["Referrer-Policy"], "no-referrer");
    EXPECT_EQ(page["Content-Security-Policy"],
              "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self' "
              "wss://127.0.0.1:" + std::to_string(gateway.port) +
                  "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'");
    EXPECT_NE(get(gateway.port, "/app.js").body().find("const CP437 = [\" \",\"\u263a\""), std::string::npos);
    EXPECT_EQ(get(gateway.port, "/../web-devices").result_int(), 404u);

    const std::string token = pair_token();
    ASSERT_EQ(token.size(), 64u) << gateway.log();
    EXPECT_TRUE(gateway.logged("paired and logged in: device phone from 127.0.0.1"));
    EXPECT_EQ(gateway.log().find(token), std::string::npos) << "a secret in the log";

    Browser b;
    ASSERT_TRUE(b.open(gateway.port, gateway.origin()));
    b.say("device " + token);
    ASSERT_TRUE(b.until("\"t\":\"welcome\",\"device\":\"phone\""));
    ASSERT_TRUE(b.until("BOB MARSH"));
    ASSERT_TRUE(b.until("ANN LEE"));

    // Bob pages: the board rings node 2 and shows the reason.
    ASSERT_TRUE(two.to_reason());
    std::size_t at = two.mark();
    two.door->caller_write("Printer on fire\r");
    ASSERT_TRUE(b.until("{\"t\":\"ring\",\"node\":2}"));
    ASSERT_TRUE(b.until("Printer on fire"));
    EXPECT_NE(last_with(b.texts, "Printer on fire").find("\"paging\":true"), std::string::npos);

    // Attached, the view is the door's and the keys are the sysop's.
    b.say("attach 2");
    ASSERT_TRUE(b.until("{\"t\":\"attached\",\"node\":2}"));
    ASSERT_TRUE(b.shows("Press any key to chat.")) << b.view_text();
    EXPECT_TRUE(b.shows("BOB MARSH")) << "the status line is part of the view:\n" << b.view_text();
    b.keys("H");
    ASSERT_TRUE(two.caller_gets("You are in live chat", at));
    b.keys("ello Bob");
    ASSERT_TRUE(two.caller_gets("Hello Bob", at));
    two.door->caller_write("thanks sysop");
    ASSERT_TRUE(b.shows("thanks sysop")) << b.view_text();
    EXPECT_TRUE(gateway.logged("attach: device phone from 127.0.0.1 to node 2"));

    // Detached, the board comes back; the chat goes on at the door.
    b.say("detach");
    ASSERT_TRUE(b.until("{\"t\":\"detached\",\"node\":2"));
    EXPECT_TRUE(gateway.logged("detach: device phone from 127.0.0.1 from node 2"));
    b.texts.clear();
    b.say("ping");
    ASSERT_TRUE(b.until("pong"));
    EXPECT_FALSE(two.door->exited());

    // A door's end takes its row away.
    one.door->send_signal(SIGTERM);
    ASSERT_TRUE(one.door->wait_exit(rig::deadline_ms()));
    for (bool gone = false; !gone;) {
        b.texts.clear();
        ASSERT_TRUE(b.until("\"t\":\"board\""));
        gone = last_with(b.texts, "board").find("ANN LEE") == std::string::npos;
    }
}

TEST_F(WebGateway, AStalledBrowserIsDroppedWithItsDoorConnection)
{
    env.push_back({"CORVCHAT_CLIENT_STALL_MS", "1500"});
    ServedCall one;
    one.set_up_node(1, "Ann Lee");
    ASSERT_TRUE(one.start("", env));
    ASSERT_TRUE(one.at_credits());
    const int alone = one.sockets();
    ASSERT_TRUE(gateway.start(env));
    const std::string token = pair_token();
    ASSERT_EQ(token.size(), 64u) << gateway.log();

    Browser b;
    ASSERT_TRUE(b.open(gateway.port, gateway.origin()));
    b.say("device " + token);
    ASSERT_TRUE(b.until("ANN LEE"));
    b.say("attach 1");
    ASSERT_TRUE(b.shows("[ENTER] to continue"));
    EXPECT_GT(one.sockets(), alone);
    // The browser reads no more: not even the gateway's pings.
    ASSERT_TRUE(gateway.logged("gone: device phone from 127.0.0.1"));
    EXPECT_TRUE(gateway.logged("detach: device phone from 127.0.0.1 from node 1 (the browser went)"));
    EXPECT_TRUE(one.door->wait_until([&] { return one.sockets() == alone; }, rig::deadline_ms(),
                                     "the door's connection from the gateway closed"));
    EXPECT_FALSE(one.door->exited());
}

TEST_F(WebGateway, ADoorWithEightClientsRefusesTheNinthAndTheBoardSaysSo)
{
    ServedCall one;
    one.set_up_node(1, "Ann Lee");
    ASSERT_TRUE(one.start("", env));
    ASSERT_TRUE(one.at_credits());
    std::vector<int> clients;
    for (int i = 0; i < 8; ++i) {
        clients.push_back(attach_test::raw_client(runtime.path("corvchat/node1.sock")));
        ASSERT_GE(clients.back(), 0) << i;
    }
    ASSERT_TRUE(gateway.start(env));
    const std::string token = pair_token();
    Browser b;
    ASSERT_TRUE(b.open(gateway.port, gateway.origin()));
    b.say("device " + token);
    ASSERT_TRUE(b.until("\"note\":\"this door has 8 consoles attached already\""));
    EXPECT_NE(last_with(b.texts, "\"note\"").find("\"node\":1,"), std::string::npos);
    EXPECT_TRUE(gateway.logged("node 1 refused device phone from 127.0.0.1: this door has 8 consoles"));
    b.say("attach 1");
    ASSERT_TRUE(b.until("{\"t\":\"detached\",\"node\":1,\"why\":\"this door has 8 consoles attached already\"}"));

    // One gone, and the sysop gets in.
    close(clients.back());
    clients.pop_back();
    // The door's sockets: its listener and the seven left.
    ASSERT_TRUE(one.door->wait_until([&] { return one.sockets() <= 8; }, rig::deadline_ms(), "a client gone"));
    b.say("attach 1");
    ASSERT_TRUE(b.until("{\"t\":\"attached\",\"node\":1}"));
    EXPECT_TRUE(b.shows("[ENTER] to continue"));
    for (int fd : clients) close(fd);
}

TEST_F(WebGateway, EightBrowsersAttachedToANodeRefuseTheNinthAndAllKeepWorking)
{
    ServedCall one;
    // A page long enough for nine logins and eight attaches on a slow build.
    one.set_up_node(1, "Ann Lee", "PAGESECONDS 60\r\n");
    ASSERT_TRUE(one.start("", env));
    ASSERT_TRUE(one.to_reason());
    const int alone = one.sockets();
    std::size_t at = one.mark();
    one.door->caller_write("Printer on fire\r");
    ASSERT_TRUE(gateway.start(env));
    const std::string token = pair_token();
    ASSERT_EQ(token.size(), 64u) << gateway.log();
    // The pairing browser's board connection is gone before the eight come.
    ASSERT_TRUE(one.door->wait_until([&] { return one.sockets() == alone; }, rig::deadline_ms(),
                                     "the pairing browser's connection closed"));

    std::vector<std::unique_ptr<Browser>> sysops;
    for (int i = 0; i < 8; ++i) {
        sysops.push_back(std::make_unique<Browser>());
        Browser& b = *sysops.back();
        ASSERT_TRUE(b.open(gateway.port, gateway.origin())) << i;
        b.say("device " + token);
        ASSERT_TRUE(b.until("ANN LEE")) << i;
        b.say("attach 1");
        ASSERT_TRUE(b.until("{\"t\":\"attached\",\"node\":1}")) << i;
        ASSERT_TRUE(b.shows("Press any key to chat.")) << i << "\n" << b.view_text();
    }

    // The ninth: its board row carries the door's words, and so does the
    // detach that answers its attach.
    Browser ninth;
    ASSERT_TRUE(ninth.open(gateway.port, gateway.origin()));
    ninth.say("device " + token);
    ASSERT_TRUE(ninth.until("\"note\":\"this door has 8 consoles attached already\""));
    EXPECT_NE(last_with(ninth.texts, "\"note\"").find("\"node\":1,"), std::string::npos);
    EXPECT_TRUE(gateway.logged("node 1 refused device phone from 127.0.0.1: this door has 8 consoles"));
    ninth.say("attach 1");
    ASSERT_TRUE(ninth.until("{\"t\":\"detached\",\"node\":1,\"why\":\"this door has 8 consoles attached already\"}"));

    // The eight are still attached: one answers, another types, and every
    // one of them sees the caller's reply.
    sysops[7]->keys("H");
    ASSERT_TRUE(one.caller_gets("You are in live chat", at));
    at = one.mark();
    sysops[0]->keys("ello Ann");
    ASSERT_TRUE(one.caller_gets("ello Ann", at));
    one.door->caller_write("thanks sysops");
    for (int i = 0; i < 8; ++i) {
        EXPECT_TRUE(sysops[static_cast<std::size_t>(i)]->shows("thanks sysops"))
            << i << "\n" << sysops[static_cast<std::size_t>(i)]->view_text();
        EXPECT_EQ(last_with(sysops[static_cast<std::size_t>(i)]->texts, "\"t\":\"detached\""), "") << i;
    }
}

TEST_F(WebGateway, ANoteLeftInADoorsFolderCountsOnTheBoard)
{
    ServedCall one;
    one.set_up_node(1, "Ann Lee");
    one.set_up();
    one.dir.write("notes.log", "1996-01-01T11:00:00+01:00 node 1 CY YOUNG\n  reason: earlier\n  > hi\n\n");
    ASSERT_TRUE(one.start("", env));
    ASSERT_TRUE(one.at_credits());
    ASSERT_TRUE(gateway.start(env));
    const std::string token = pair_token();
    Browser b;
    ASSERT_TRUE(b.open(gateway.port, gateway.origin()));
    b.say("device " + token);
    ASSERT_TRUE(b.until("\"unread\":1,"));
    // A note written while the gateway watches: counted at once (inotify).
    append(one.dir.path("notes.log"), "1996-01-01T12:03:00+01:00 node 1 ANN LEE\n  reason: Need help\n  > first line\n\n");
    ASSERT_TRUE(b.until("\"unread\":2,"));
    // What --monitor's notes view marked read is not counted.
    const std::string folder = one.dir.path();
    const std::string size = std::to_string(rig::read_file(one.dir.path("notes.log")).size());
    struct stat st {};
    ASSERT_EQ(stat(one.dir.path("notes.log").c_str(), &st), 0);
    const std::string marks = size + " " + std::to_string(st.st_ino) + " " + folder + "\n";
    ASSERT_TRUE(mkdir(state.path("corvchat").c_str(), 0700) == 0 || errno == EEXIST);
    state.write("corvchat/monitor-state", marks);
    append(one.dir.path("notes.log"), "1996-01-01T12:04:00+01:00 node 1 ANN LEE\n  reason: Again\n  > x\n\n");
    ASSERT_TRUE(b.until("\"unread\":1,"));
}

TEST_F(WebGateway, ABrowserThatStopsReadingHoldsUpNeitherTheDoorNorTheCaller)
{
    // The door drops a client it cannot send to after 1.5 s; the gateway
    // keeps its own 30 s, so what acts here is the door's rule, reached
    // only because the gateway stops reading for a browser backed up.
    web_test::Env door_env = env;
    door_env.push_back({"CORVCHAT_CLIENT_STALL_MS", "1500"});
    ServedCall one;
    one.set_up_node(1, "Ann Lee");
    ASSERT_TRUE(one.start("", door_env));
    ASSERT_TRUE(one.to_reason());
    const int alone = one.sockets();
    ASSERT_TRUE(gateway.start(env));
    const std::string token = pair_token();
    std::size_t at = one.mark();
    one.door->caller_write("Printer on fire\r");
    Browser b;
    ASSERT_TRUE(b.open(gateway.port, gateway.origin(), "/ws", 4096));
    b.say("device " + token);
    ASSERT_TRUE(b.until("ANN LEE"));
    b.say("attach 1");
    ASSERT_TRUE(b.shows("Press any key to chat."));
    b.keys("H");
    ASSERT_TRUE(one.caller_gets("You are in live chat", at));

    // The browser reads no more; the caller types on, screen after screen.
    bool dropped = false;
    const long long until = rig::now_ms() + rig::deadline_ms(15000);
    for (int round = 0; rig::now_ms() < until && !dropped; ++round) {
        at = one.mark();
        const std::string mark = "r" + std::to_string(round) + "!";
        // Rows that differ from each other: every scroll changes the screen.
        std::string text;
        for (int i = 0; i < 600; ++i) text += static_cast<char>('a' + (i * 7 + round) % 26);
        one.door->caller_write(text + "\r" + mark + "\r");
        ASSERT_TRUE(one.caller_gets(mark, at)) << "the caller's echo stopped at round " << round;
        dropped = one.sockets() == alone;
    }
    EXPECT_TRUE(dropped) << "the door never dropped the gateway's connection";
    at = one.mark();
    one.door->caller_write("still here");
    EXPECT_TRUE(one.caller_gets("still here", at));
    EXPECT_FALSE(one.door->exited());
}

struct UpgradeCase {
    const char* name;
    std::string origin; // "{}" is the gateway's own; "-" none
    std::string target;
    int status;
};

const UpgradeCase upgrade_cases[] = {
    {"OwnOriginIsTaken", "{}", "/ws", 101},
    {"MissingOriginIsRefused", "-", "/ws", 403},
    {"OtherOriginIsRefused", "http://evil.example", "/ws", 403},
    {"OtherPortIsRefused", "http://127.0.0.1:1", "/ws", 403},
    {"OriginWithPathIsRefused", "{}/", "/ws", 403},
    {"OriginOfHttpsIsRefused", "https://127.0.0.1", "/ws", 403},
    {"OtherPathIsRefused", "{}", "/socket", 404},
};

class WebUpgrades : public WebGateway, public testing::WithParamInterface<UpgradeCase> {};

TEST_P(WebUpgrades, AreTakenOnlyFromThePublicOrigin)
{
    const UpgradeCase& c = GetParam();
    ASSERT_TRUE(gateway.start(env));
    std::string origin = c.origin;
    if (origin.rfind("{}", 0) == 0) origin = gateway.origin() + origin.substr(2);
    EXPECT_EQ(upgrade_status(gateway.port, origin, c.target), c.status);
    if (c.origin == "-") {
        EXPECT_TRUE(gateway.logged("Origin missing"));
    }
}

INSTANTIATE_TEST_SUITE_P(Web, WebUpgrades, testing::ValuesIn(upgrade_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(WebGateway, SecretsAreSpentRefusedAndLimited)
{
    ASSERT_TRUE(gateway.start(env));
    const std::string token = pair_token();
    ASSERT_EQ(token.size(), 64u) << gateway.log();

    // Nothing but a login first.
    {
        Browser b;
        ASSERT_TRUE(b.open(gateway.port, gateway.origin()));
        b.say("attach 1");
        EXPECT_TRUE(b.closed());
        EXPECT_TRUE(gateway.logged("closed before login"));
    }
    // Wrong tokens: five are answered, then even the right one is refused.
    // The proxy in front (loopback) names the client; another client behind
    // it is not held up.
    std::string wrong = token;
    wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
    for (int i = 0; i < 5; ++i) {
        Browser b;
        b.forwarded_for = "203.0.113.7";
        ASSERT_TRUE(b.open(gateway.port, gateway.origin()));
        b.say("device " + wrong);
        EXPECT_TRUE(b.until("\"t\":\"denied\",\"why\":\"not a device of this gateway\"")) << i;
        EXPECT_TRUE(b.closed());
    }
    EXPECT_TRUE(gateway.logged("login failed from 203.0.113.7 (device token "));
    EXPECT_EQ(gateway.log().find(wrong), std::string::npos) << "a secret in the log";
    Browser limited;
    limited.forwarded_for = "203.0.113.7";
    ASSERT_TRUE(limited.open(gateway.port, gateway.origin()));
    limited.say("device " + token);
    EXPECT_TRUE(limited.until("too many failed logins"));
    EXPECT_TRUE(gateway.logged("login refused from 203.0.113.7 (too many failed logins"));
    Browser other;
    other.forwarded_for = "198.51.100.9";
    ASSERT_TRUE(other.open(gateway.port, gateway.origin()));
    other.say("device " + token);
    EXPECT_TRUE(other.until("\"t\":\"welcome\""));
}

// A page alert that hands its link on as ntfy would: the link to a file
// for the test, and echoed, as a notifier's output may be.
constexpr const char* link_script = "#!/bin/sh\nprintf '%s\\n' \"$1\" > link.tmp && mv link.tmp link.txt\n"
                                    "echo \"sent $CORVCHAT_WEBURL\"\n";

struct PageLink : WebGateway {
    ServedCall paging;
    std::string link, code;

    // Node 2's caller pages; its PAGECMD gets {weburl}. The gateway's clock
    // (the doors' is 12:03:00) is given by the test.
    bool page(const std::string& gateway_clock)
    {
        // The gateway's log goes beside its devices, in a folder it finds.
        if (mkdir(state.path("corvchat").c_str(), 0700) != 0) return false;
        web_test::Env at = env;
        at.push_back({"CORVCHAT_CLOCK", gateway_clock});
        if (!gateway.start(at)) return false;
        paging.set_up_node(2, "Bob Marsh", "PAGECMD ./link.sh {weburl}\r\nTRACE trace.log\r\n");
        paging.dir.write("link.sh", link_script);
        chmod(paging.dir.path("link.sh").c_str(), 0755);
        if (!paging.start("", env) || !paging.to_reason()) return false;
        paging.door->caller_write("Printer on fire\r");
        if (!rig::wait_file_contains(paging.dir.path("link.txt"), "\n", rig::deadline_ms())) return false;
        link = rig::read_file(paging.dir.path("link.txt"));
        link.pop_back();
        std::smatch m;
        if (!std::regex_match(link, m, std::regex("(.*)#node=2&code=([0-9a-f]{64})"))) return false;
        code = m[2];
        return m[1] == gateway.origin() + "/";
    }

    std::string call_log() { return rig::read_file(paging.dir.path("corvchat.log")); }
};

TEST_F(PageLink, LogsInOnceToItsNodeAloneAndHidesItsCode)
{
    ServedCall other;
    other.set_up_node(1, "Ann Lee");
    ASSERT_TRUE(other.start("", env));
    ASSERT_TRUE(other.at_credits());
    // The last second of the code's ten minutes.
    ASSERT_TRUE(page("1996-01-01 12:12:59")) << link << gateway.log();
    EXPECT_EQ(rig::read_file(runtime.path("corvchat/web.url")), gateway.origin() + "/\n");
    struct stat st {};
    ASSERT_EQ(stat(runtime.path("corvchat/node2.webcode").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(rig::read_file(runtime.path("corvchat/node2.webcode")).find(code), std::string::npos);

    // Not for another node.
    {
        Browser b;
        b.forwarded_for = "198.51.100.1";
        ASSERT_TRUE(b.open(gateway.port, gateway.origin()));
        b.say("code 1 " + code);
        EXPECT_TRUE(b.until("\"t\":\"denied\""));
    }
    Browser b;
    ASSERT_TRUE(b.open(gateway.port, gateway.origin()));
    b.say("code 2 " + code);
    ASSERT_TRUE(b.until("\"t\":\"session\",\"node\":2,")) << gateway.log();
    const std::string session = token_of(last_with(b.texts, "session"));
    ASSERT_EQ(session.size(), 64u);
    EXPECT_TRUE(gateway.logged("logged in: page link for node 2 from 127.0.0.1 (code "));
    // Its board is node 2's alone, and it attaches there and nowhere else.
    ASSERT_TRUE(b.until("BOB MARSH"));
    for (const std::string& t : b.texts) EXPECT_EQ(t.find("ANN LEE"), std::string::npos) << t;
    b.say("attach 1");
    ASSERT_TRUE(b.until("{\"t\":\"detached\",\"node\":1,\"why\":\"this link is for node 2 only\"}"));
    std::size_t at = paging.mark();
    b.say("attach 2");
    ASSERT_TRUE(b.until("{\"t\":\"attached\",\"node\":2}"));
    b.keys("H");
    ASSERT_TRUE(paging.caller_gets("You are in live chat", at));

    // Spent: the same link again is refused; its session reconnects.
    {
        Browser again;
        again.forwarded_for = "198.51.100.2";
        ASSERT_TRUE(again.open(gateway.port, gateway.origin()));
        again.say("code 2 " + code);
        EXPECT_TRUE(again.until("\"t\":\"denied\""));
        EXPECT_TRUE(gateway.logged("the code was used already"));
    }
    Browser back;
    ASSERT_TRUE(back.open(gateway.port, gateway.origin()));
    back.say("session " + session);
    ASSERT_TRUE(back.until("\"t\":\"welcome\",\"device\":\"page link for node 2\""));

    // Neither the code nor the session in any log; the call log's line of
    // the notifier's output shows the link with "…" for the code.
    ASSERT_TRUE(rig::wait_file_contains(paging.dir.path("corvchat.log"), "pagecmd: sent", rig::deadline_ms()));
    EXPECT_NE(call_log().find("pagecmd: sent " + gateway.origin() + "/#node=2&code=\u2026"), std::string::npos)
        << call_log();
    ASSERT_NE(rig::read_file(state.path("corvchat/web.log")).find("logged in: page link"), std::string::npos);
    ASSERT_NE(rig::read_file(paging.dir.path("trace.log")), "");
    for (const std::string& secret : {code, session}) {
        EXPECT_EQ(call_log().find(secret), std::string::npos);
        EXPECT_EQ(gateway.log().find(secret), std::string::npos);
        EXPECT_EQ(rig::read_file(state.path("corvchat/web.log")).find(secret), std::string::npos);
        EXPECT_EQ(rig::read_file(paging.dir.path("trace.log")).find(secret), std::string::npos);
    }
}

TEST_F(PageLink, RefusedAfterTenMinutes)
{
    ASSERT_TRUE(page("1996-01-01 12:13:00")) << link << gateway.log();
    Browser b;
    ASSERT_TRUE(b.open(gateway.port, gateway.origin()));
    b.say("code 2 " + code);
    EXPECT_TRUE(b.until("\"t\":\"denied\""));
    EXPECT_TRUE(gateway.logged("the code is out of date"));
}

TEST_F(PageLink, WrongCodesCountTowardTheLoginLimit)
{
    ASSERT_TRUE(page("1996-01-01 12:04:00")) << link << gateway.log();
    std::string wrong = code;
    wrong[5] = wrong[5] == 'a' ? 'b' : 'a';
    for (int i = 0; i < 5; ++i) {
        Browser b;
        b.forwarded_for = "203.0.113.7";
        ASSERT_TRUE(b.open(gateway.port, gateway.origin()));
        b.say("code 2 " + wrong);
        EXPECT_TRUE(b.until("\"t\":\"denied\"")) << i;
    }
    EXPECT_TRUE(gateway.logged("not node 2's current code"));
    // Even the right code is then held off, and not spent by that.
    Browser limited;
    limited.forwarded_for = "203.0.113.7";
    ASSERT_TRUE(limited.open(gateway.port, gateway.origin()));
    limited.say("code 2 " + code);
    EXPECT_TRUE(limited.until("too many failed logins"));
    Browser other;
    ASSERT_TRUE(other.open(gateway.port, gateway.origin()));
    other.say("code 2 " + code);
    EXPECT_TRUE(other.until("\"t\":\"session\""));
}

TEST_F(WebGateway, SocketsNotLoggedInAreCapped)
{
    ASSERT_TRUE(gateway.start(env));
    std::vector<std::unique_ptr<Browser>> waiting;
    for (int i = 0; i < 16; ++i) {
        waiting.push_back(std::make_unique<Browser>());
        ASSERT_TRUE(waiting.back()->open(gateway.port, gateway.origin())) << i;
    }
    EXPECT_EQ(upgrade_status(gateway.port, gateway.origin(), "/ws"), 503);
    EXPECT_TRUE(gateway.logged("too many sockets not logged in"));
    // One that goes makes room.
    waiting.pop_back();
    EXPECT_TRUE(gateway.process->wait_until([&] { return upgrade_status(gateway.port, gateway.origin(), "/ws") == 101; },
                                            rig::deadline_ms(), "room for a socket again"));
}

TEST_F(WebGateway, APairingLinkPairsOnceAndARevokedDeviceIsRefused)
{
    ASSERT_TRUE(gateway.start(env));
    const std::string secret = web_test::pairing_secret(web_test::add_device(env, "tablet"));
    std::string token;
    {
        Browser b;
        ASSERT_TRUE(b.open(gateway.port, gateway.origin()));
        b.say("pair " + secret);
        ASSERT_TRUE(b.until("\"t\":\"paired\",\"device\":\"tablet\""));
        token = token_of(last_with(b.texts, "paired"));
    }
    {
        Browser again;
        ASSERT_TRUE(again.open(gateway.port, gateway.origin()));
        again.say("pair " + secret);
        EXPECT_TRUE(again.until("\"t\":\"denied\"")) << "a pairing link worked twice";
    }
    {
        Browser b;
        ASSERT_TRUE(b.open(gateway.port, gateway.origin()));
        b.say("device " + token);
        EXPECT_TRUE(b.until("\"t\":\"welcome\",\"device\":\"tablet\""));
    }
    std::string command;
    for (const auto& [key, value] : env) command += key + "='" + value + "' ";
    ASSERT_EQ(std::system((command + "'" + CORV_BINARY + "' --web-token revoke tablet >/dev/null").c_str()), 0);
    Browser revoked;
    ASSERT_TRUE(revoked.open(gateway.port, gateway.origin()));
    revoked.say("device " + token);
    EXPECT_TRUE(revoked.until("\"t\":\"denied\"")) << "a revoked device logged in";
}

// SIGHUP without TLS (systemctl reload, a logrotate hook) is a reload, not
// an end: the gateway goes on serving, and a device revoked before it stays
// refused after it, as the devices are read at every login.
TEST_F(WebGateway, SighupWithoutTlsReloadsAndServesOn)
{
    ASSERT_TRUE(gateway.start(env));
    const std::string token = pair_token();
    ASSERT_FALSE(token.empty()) << gateway.log();
    std::string command;
    for (const auto& [key, value] : env) command += key + "='" + value + "' ";
    ASSERT_EQ(std::system((command + "'" + CORV_BINARY + "' --web-token revoke phone >/dev/null").c_str()), 0);
    gateway.process->send_signal(SIGHUP);
    ASSERT_TRUE(gateway.logged("reload: ")) << gateway.log();
    EXPECT_EQ(gateway.log().find("stopping"), std::string::npos) << gateway.log();
    EXPECT_EQ(get(gateway.port, "/").result_int(), 200U);
    Browser revoked;
    ASSERT_TRUE(revoked.open(gateway.port, gateway.origin()));
    revoked.say("device " + token);
    EXPECT_TRUE(revoked.until("\"t\":\"denied\"")) << "a device revoked before the reload logged in after it";
    // A second one, too: the gateway waits for signals again.
    gateway.process->send_signal(SIGHUP);
    EXPECT_TRUE(gateway.process->wait_until(
        [&] {
            const std::string log = gateway.log();
            return log.find("reload: ") != log.rfind("reload: ");
        },
        rig::deadline_ms(), "a second reload line"));
    EXPECT_FALSE(gateway.process->exited());
}

constexpr const char* earlier_note = "1996-01-01T11:00:00+01:00 node 1 CY YOUNG\n  reason: earlier\n  > hi\n\n";

// A device added, then the gateway started with extra options (once
// before_start, when given, has run), and a browser paired with it that
// has its board.
bool pair_on_the_board(web_test::Gateway& gateway, const web_test::Env& env, Browser& b,
                       const std::vector<std::string>& extra = {}, const std::function<void()>& before_start = {})
{
    const std::string secret = web_test::pairing_secret(web_test::add_device(env, "phone"));
    if (before_start) before_start();
    if (!gateway.start(env, "127.0.0.1:0", extra) || !b.open(gateway.port, gateway.origin())) return false;
    b.say("pair " + secret);
    return b.until("\"t\":\"board\"");
}

// A door folder's notes.log the gateway may not read (here a link; under
// the unit, a file its group cannot read) counts nothing: the gateway's log
// says which and why, once, not at every change it sees.
TEST_F(WebGateway, ANotesLogItCannotReadIsNamedInItsLogOnce)
{
    ServedCall one, two;
    one.set_up_node(1, "Ann Lee");
    rig::TempDir elsewhere;
    elsewhere.write("notes.log", earlier_note);
    ASSERT_EQ(symlink(elsewhere.path("notes.log").c_str(), one.dir.path("notes.log").c_str()), 0);
    ASSERT_TRUE(one.start("", env));
    ASSERT_TRUE(one.at_credits());
    Browser b;
    ASSERT_TRUE(pair_on_the_board(gateway, env, b)) << gateway.log();
    ASSERT_TRUE(b.until("\"unread\":0,"));
    const std::string line = "notes not counted: " + one.dir.path("notes.log") + " is a symbolic link";
    ASSERT_TRUE(gateway.logged(line));
    // Another door in the run folder: the notes are counted again, and the
    // board that shows it comes after that count.
    two.set_up_node(2, "Bob Marsh");
    ASSERT_TRUE(two.start("", env));
    ASSERT_TRUE(b.until("BOB MARSH"));
    const std::string log = gateway.log();
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
}

// The package's users: doors of root with CONSOLEGROUP, the gateway a user
// of its own in that group (setpriv), as its unit runs it. A notes.log made
// before CONSOLEGROUP was set (0640, the door's own group) counts nothing
// and the log says why; given to the group as README says, it counts.
TEST_F(WebGateway, UnderThePackagesUsersNotesCountOnceTheConsoleGroupMayReadThem)
{
    if (geteuid() != 0) GTEST_SKIP() << "running the doors and the gateway as two users needs root";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/setpriv to start the gateway as another user";
    const group* console = getgrnam("users");
    if (!console) GTEST_SKIP() << "no group \"users\" to stand for the console group";
    const gid_t gid = console->gr_gid;
    constexpr uid_t gateway_uid = 4242;
    rig::TempDir top;
    const std::string run = top.path("run");
    ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
    ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
    ASSERT_EQ(chown(run.c_str(), 0, gid), 0);
    ASSERT_EQ(chmod(run.c_str(), 01770), 0);

    ServedCall one;
    one.set_up_node(1, "Ann Lee", "CONSOLEDIR " + run + "\r\nCONSOLEGROUP users\r\n");
    one.dir.write("notes.log", earlier_note);
    const std::string notes = one.dir.path("notes.log");
    ASSERT_EQ(chmod(notes.c_str(), 0640), 0);
    ASSERT_EQ(chmod(one.dir.path().c_str(), 0755), 0);
    ASSERT_TRUE(one.start("", env));
    ASSERT_TRUE(one.at_credits());

    gateway.run_as = {"/usr/bin/setpriv", "--reuid", std::to_string(gateway_uid), "--regid",
                      std::to_string(gateway_uid), "--groups", std::to_string(gid)};
    Browser b;
    // Paired as the gateway's user would pair it: its devices its own.
    ASSERT_TRUE(pair_on_the_board(gateway, env, b, {"--dir", run}, [&] {
        for (const std::string& path : {state.path(), state.path("corvchat"), state.path("corvchat/web-devices")})
            ASSERT_EQ(chown(path.c_str(), gateway_uid, gateway_uid), 0) << path;
    })) << gateway.log();
    ASSERT_TRUE(b.until("ANN LEE")) << gateway.log();
    EXPECT_TRUE(b.until("\"unread\":0,"));
    EXPECT_TRUE(gateway.logged("notes not counted: cannot read " + notes + ": Permission denied"));

    ASSERT_EQ(chown(notes.c_str(), 0, gid), 0);
    ASSERT_EQ(chmod(notes.c_str(), 0660), 0);
    append(notes, "1996-01-01T12:03:00+01:00 node 1 ANN LEE\n  reason: Need help\n  > first line\n\n");
    EXPECT_TRUE(b.until("\"unread\":2,")) << gateway.log();
}

} // namespace
