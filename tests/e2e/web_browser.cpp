// corvchat --web in a real browser: Debian's headless Chromium driven over
// the DevTools protocol (tests/e2e/web_browser_driver.js, run by Node) over
// three doors with callers on ptys. The device pairs through the link
// --web-token printed; the board lists the callers; a page rings (the
// page's tones counted, after a trusted tap unlocked the audio) and shows
// its reason; a tap attaches with the keys focused; text typed as a soft
// keyboard types it (Input.insertText, no keydown) and a composed word
// reach the caller; the caller's reply shows in the page's cells; Esc ends
// the chat; the detach key returns to the board; the page reconnects when
// the gateway's connection is cut. The page's own ways back: its heartbeat
// finds a socket gone silent, and the events that wake a page connect it
// at once.
#include <csignal>
#include <cstdio>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "attach_rig.h"
#include "common/console_protocol.h"
#include "host/client_reads.h"
#include "host/cp437.h"
#include "host/run_folder.h"
#include "web_rig.h"

namespace {

using attach_test::ServedCall;

const char* chromium_path()
{
    for (const char* p : {"/usr/bin/chromium", "/usr/bin/chromium-browser"})
        if (access(p, X_OK) == 0) return p;
    return nullptr;
}

const char* node_path()
{
    for (const char* p : {"/usr/bin/node", "/usr/bin/nodejs", "/usr/local/bin/node"})
        if (access(p, X_OK) == 0) return p;
    return nullptr;
}

// The browser, one command a line (see the driver's header).
struct Chromium {
    rig::TempDir profile;
    std::unique_ptr<rig::DoorProcess> driver;

    bool start()
    {
        rig::DoorOptions o;
        o.binary = node_path();
        o.args = {rig::source_path("tests/e2e/web_browser_driver.js"), chromium_path(), profile.path("profile")};
        o.line = rig::Line::pipes;
        o.terminal = false;
        o.cwd = profile.path();
        driver = std::make_unique<rig::DoorProcess>(o);
        return driver->started() && answer(0, rig::deadline_ms(20000)) == "ready";
    }

    std::string answer(std::size_t from, int ms)
    {
        std::string line;
        driver->wait_until(
            [&] {
                const std::string got = driver->caller().since(from);
                const std::size_t end = got.find('\n');
                if (end == std::string::npos) return false;
                line = got.substr(0, end);
                return true;
            },
            ms, "the browser driver's answer");
        return line;
    }

    std::string ask(const std::string& command, int ms = 0)
    {
        const std::size_t from = driver->caller().bytes.size();
        driver->caller_write(command + "\n");
        return answer(from, ms + rig::deadline_ms());
    }

    // Waits in the page until expr holds.
    bool until(const std::string& expr, int ms = 0)
    {
        const int bound = ms ? ms : rig::deadline_ms();
        const std::string got = ask("wait " + std::to_string(bound) + " " + expr, bound);
        if (got == "ok") return true;
        ADD_FAILURE() << "the page never had " << expr << ": " << got << "\nscreen:\n" << eval("corvchat.screenText()");
        return false;
    }

    std::string eval(const std::string& expr) { return ask("eval " + expr); }

    // Opens a pairing link and pairs with a trusted tap (which also unlocks
    // the audio); the secret leaves the address bar at once.
    bool pair(const std::string& link)
    {
        return ask("open " + link) == "ok" &&
               until("location.hash === '' && !document.getElementById('pairbox').hidden") &&
               ask("tap document.getElementById('pair')") == "ok" && until("corvchat.loggedIn");
    }

    // The driver answers a quit by ending, with no line.
    void quit()
    {
        driver->caller_write("quit\n");
        EXPECT_TRUE(driver->wait_exit(rig::deadline_ms())) << "the browser driver did not end";
    }
};

// Each test's run folder and state folder, with Chromium and Node there.
struct WebBrowser : testing::Test {
    rig::TempDir runtime, state;
    web_test::Env env;
    web_test::Gateway gateway;
    Chromium page;

    // The gateway started, a device added, the browser started (script run
    // first in every page it opens, when given) and paired by the link.
    bool open_paired(const std::string& script = "")
    {
        if (!gateway.start(env)) return false;
        const std::string link = web_test::add_device(env, "phone", gateway.origin() + "/");
        if (link.empty()) return false;
        if (!page.start()) {
            ADD_FAILURE() << "the browser did not start";
            return false;
        }
        return (script.empty() || page.ask("before " + script) == "ok") && page.pair(link);
    }

    void SetUp() override
    {
        RIG_REQUIRE_PTY();
        if (!chromium_path()) GTEST_SKIP() << "chromium is not installed (tools/deps.sh test installs it)";
        if (!node_path()) GTEST_SKIP() << "node is not installed (tools/deps.sh test installs nodejs)";
        env = {{"XDG_RUNTIME_DIR", runtime.path()}, {"XDG_STATE_HOME", state.path()}};
    }
};

std::string js_string(const std::string& text) { return "'" + text + "'"; }

// The door's own view, as a console client of the test's own is sent it:
// every cell's character and attribute in hex, row by row ("" when none came).
std::string door_view_hex(const std::string& socket)
{
    const int fd = attach_test::raw_client(socket);
    if (fd < 0) return "";
    DoorReader reader;
    std::string hello;
    proto_put_door_hello(hello, DoorHello {});
    DoorInput in;
    proto_read_door(reader, reinterpret_cast<const std::uint8_t*>(hello.data()), hello.size(), in);
    for (long long until = rig::now_ms() + rig::deadline_ms(); !reader.screen_seen && rig::now_ms() < until;) {
        pollfd p {fd, POLLIN, 0};
        poll(&p, 1, 100);
        DoorInput got;
        if (host_console_receive(fd, reader, got, 4) != ConsoleRead::more) break;
    }
    close(fd);
    if (!reader.screen_seen) return "";
    std::string hex;
    char cell[5];
    for (const auto& row : reader.view.cells)
        for (const ViewCell& c : row) {
            std::snprintf(cell, sizeof cell, "%02x%02x", c.ch, c.attr);
            hex += cell;
        }
    return hex;
}

TEST_F(WebBrowser, PairsRingsAttachesTypesLikeAPhoneAndReconnects)
{
    ServedCall one, two, three;
    one.set_up_node(1, "Ann Lee");
    two.set_up_node(2, "Bob Marsh");
    three.set_up_node(3, "Cy Young");
    for (ServedCall* c : {&one, &two, &three}) {
        ASSERT_TRUE(c->start("", env));
        ASSERT_TRUE(c->at_credits());
    }
    ASSERT_TRUE(open_paired());
    ASSERT_TRUE(page.until("!document.getElementById('board').hidden"));
    ASSERT_TRUE(page.until("document.querySelectorAll('#rows tr').length === 3"));
    for (const char* who : {"ANN LEE", "BOB MARSH", "CY YOUNG"})
        EXPECT_TRUE(page.until("document.getElementById('rows').textContent.includes(" + js_string(who) + ")"));
    EXPECT_TRUE(gateway.logged("paired and logged in: device phone from 127.0.0.1"));

    // Bob pages: a tone, the row in red with the reason.
    ASSERT_TRUE(two.to_reason());
    std::size_t at = two.mark();
    two.door->caller_write("Printer on fire\r");
    const std::string bob_row = "document.querySelector('#rows tr[data-node=\"2\"]')";
    ASSERT_TRUE(page.until(bob_row + ".classList.contains('paging') && " + bob_row +
                           ".textContent.includes('Printer on fire')"));
    ASSERT_TRUE(page.until("window.corvTones > 0"));
    EXPECT_NE(page.ask("tones"), "ok 0") << "the tone was not started through OscillatorNode.start";

    // A tap on the row attaches, with the keys focused inside the tap.
    ASSERT_EQ(page.ask("tap " + bob_row), "ok");
    ASSERT_TRUE(page.until("corvchat.attachedNode === 2 && corvchat.screenText().includes('Press any key to chat.')"));
    EXPECT_TRUE(page.until("document.activeElement.id === 'keys'"));
    EXPECT_TRUE(page.until("corvchat.screenText().split('\\n')[24].includes('BOB MARSH')")) << "no status line";
    ASSERT_EQ(page.ask("insert H"), "ok");
    ASSERT_TRUE(two.caller_gets("You are in live chat", at));
    ASSERT_EQ(page.ask("insert ello Bob"), "ok");
    ASSERT_TRUE(two.caller_gets("Hello Bob", at));
    ASSERT_EQ(page.ask("compose , caf\u00e9"), "ok");
    ASSERT_TRUE(two.caller_gets(", caf\x82", at)) << "the composed word, in CP437";
    two.door->caller_write("thanks sysop");
    ASSERT_TRUE(page.until("corvchat.screenText().includes('thanks sysop')"));
    // Cell for cell, colours too, the door's own view.
    const std::string door_cells = door_view_hex(runtime.path("corvchat/node2.sock"));
    ASSERT_EQ(door_cells.size(), 80u * 25u * 4u);
    EXPECT_TRUE(page.until("corvchat.cellsHex() === '" + door_cells + "'"));

    // Esc ends the chat; the door's end brings the board back, and the
    // page's cells are the door's last screen, as it dumps it at its end.
    ASSERT_EQ(page.ask("key Escape"), "ok");
    ASSERT_TRUE(two.door->wait_exit(rig::deadline_ms()));
    ASSERT_TRUE(page.until("!document.getElementById('board').hidden && "
                           "document.querySelectorAll('#rows tr').length === 2"));
    const rig::ScreenDump last = rig::read_screen_dump(two.dir.path("screen.txt"));
    ASSERT_TRUE(last.ok);
    const std::string hex = page.eval("corvchat.cellsHex()");
    ASSERT_EQ(hex.size(), 4u + 80u * 25u * 4u + 1u) << hex.substr(0, 200);
    for (int row = 1; row <= 25; ++row) {
        std::string text;
        for (int col = 1; col <= 80; ++col) {
            const std::size_t at = 4 + static_cast<std::size_t>(((row - 1) * 80 + col - 1) * 4);
            const int ch = std::stoi(hex.substr(at, 2), nullptr, 16), attr = std::stoi(hex.substr(at + 2, 2), nullptr, 16);
            text += cp437_to_utf8(static_cast<std::uint8_t>(ch));
            EXPECT_EQ(attr, last.attr(row, col)) << "row " << row << " column " << col;
        }
        while (!text.empty() && text.back() == ' ') text.pop_back();
        EXPECT_EQ(text, last.row(row)) << "row " << row;
    }

    // The detach key returns to the board and leaves the door running.
    ASSERT_EQ(page.ask("tap document.querySelector('#rows tr[data-node=\"1\"]')"), "ok");
    ASSERT_TRUE(page.until("corvchat.attachedNode === 1 && corvchat.screenText().includes('[ENTER] to continue')"));
    ASSERT_EQ(page.ask("tap document.querySelector('#keybar [data-key=\"detach\"]')"), "ok");
    ASSERT_TRUE(page.until("corvchat.attachedNode === 0 && !document.getElementById('board').hidden"));
    EXPECT_FALSE(one.door->exited());
    EXPECT_TRUE(gateway.logged("detach: device phone from 127.0.0.1 from node 1"));

    // The gateway's connection cut: a new gateway on the same port, and the
    // page logs in again with the device token it kept.
    const int port = gateway.port;
    gateway.process->send_signal(SIGTERM);
    ASSERT_TRUE(gateway.process->wait_exit(rig::deadline_ms()));
    ASSERT_TRUE(page.until("!corvchat.loggedIn"));
    web_test::Gateway again;
    ASSERT_TRUE(again.start(env, "127.0.0.1:" + std::to_string(port)));
    ASSERT_TRUE(page.until("corvchat.loggedIn && document.querySelectorAll('#rows tr').length === 2",
                           rig::deadline_ms(40000)));
    EXPECT_TRUE(again.logged("logged in: device phone from 127.0.0.1"));
    page.quit();
}

// A page alert's {weburl} opened in a browser that was never paired: it
// lands on the paging node's screen, and the code leaves the address bar.
TEST_F(WebBrowser, APageAlertsLinkOpensThePagingNodesScreen)
{
    web_test::Env gateway_env = env;
    // The doors' clock: the page is a minute old when the link is opened.
    gateway_env.push_back({"CORVCHAT_CLOCK", "1996-01-01 12:04:00"});
    ASSERT_TRUE(gateway.start(gateway_env));
    ServedCall two;
    two.set_up_node(2, "Bob Marsh", "PAGECMD ./link.sh {weburl}\r\n");
    two.dir.write("link.sh", "#!/bin/sh\nprintf '%s\\n' \"$1\" > link.tmp && mv link.tmp link.txt\n");
    chmod(two.dir.path("link.sh").c_str(), 0755);
    ASSERT_TRUE(two.start("", env));
    ASSERT_TRUE(two.to_reason());
    two.door->caller_write("Printer on fire\r");
    ASSERT_TRUE(rig::wait_file_contains(two.dir.path("link.txt"), "\n", rig::deadline_ms()));
    std::string link = rig::read_file(two.dir.path("link.txt"));
    link.pop_back();
    ASSERT_EQ(link.rfind(gateway.origin() + "/#node=2&code=", 0), 0u) << link;

    ASSERT_TRUE(page.start()) << "the browser did not start";
    ASSERT_EQ(page.ask("open " + link), "ok");
    ASSERT_TRUE(page.until("location.hash === '' && corvchat.attachedNode === 2 && "
                           "corvchat.screenText().includes('BOB MARSH')"));
    EXPECT_TRUE(gateway.logged("logged in: page link for node 2 from 127.0.0.1"));
    EXPECT_EQ(page.eval("JSON.parse(sessionStorage.getItem('corvchat-link')).node"), "ok 2");
    EXPECT_EQ(page.eval("location.href.includes('code')"), "ok false");
    page.quit();
}

// How often the gateway has logged the paired phone in (its pairing too).
std::size_t phone_logins(const web_test::Gateway& gateway)
{
    const std::string log = gateway.log(), line = "logged in: device phone from 127.0.0.1";
    std::size_t n = 0;
    for (std::size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
    return n;
}

// What wakes a page that waits out its backoff: shown again, back from the
// back/forward cache (iOS gives nothing else), the network back.
struct WakeEvent {
    const char* name;
    const char* dispatch; // in the page
};

const WakeEvent wake_events[] = {
    {"visibilitychange", "document.dispatchEvent(new Event('visibilitychange'))"},
    {"pageshow", "window.dispatchEvent(new PageTransitionEvent('pageshow', { persisted: true }))"},
    {"online", "window.dispatchEvent(new Event('online'))"},
};

// A socket gone silent with no close (the gateway stopped: the TCP
// connection stays up and nothing answers, as iOS leaves a socket it
// killed) is found by the page's heartbeat, and the page is back in the
// same document once the gateway answers; a page waiting out its backoff
// connects in the handler of each event that wakes it.
TEST_F(WebBrowser, FindsASilentSocketByItsHeartbeatAndRetriesAtOnceWhenWoken)
{
    ServedCall one;
    one.set_up_node(1, "Ann Lee");
    ASSERT_TRUE(one.start("", env));
    ASSERT_TRUE(one.at_credits());
    // A heartbeat of 500 ms: silence is found in little more than a second.
    ASSERT_TRUE(open_paired("window.corvchatBeatMs = 500"));
    ASSERT_TRUE(page.until("document.getElementById('rows').textContent.includes('ANN LEE')"));
    // A reload would lose this.
    ASSERT_EQ(page.eval("window.corvSameDocument = true"), "ok true");

    gateway.process->send_signal(SIGSTOP);
    const bool found = page.until("!corvchat.open && /connecting/.test(document.getElementById('conn').textContent)");
    gateway.process->send_signal(SIGCONT);
    ASSERT_TRUE(found) << "the page did not find the silent socket";
    ASSERT_TRUE(page.until("corvchat.loggedIn && document.getElementById('conn').textContent === 'connected' && "
                           "window.corvSameDocument === true"));
    EXPECT_TRUE(gateway.process->wait_until([&] { return phone_logins(gateway) >= 2; }, rig::deadline_ms(),
                                            "the page's second login"));

    for (const WakeEvent& wake : wake_events) {
        SCOPED_TRACE(wake.name);
        const std::size_t logins = phone_logins(gateway);
        // The socket ends; the next try is 15 s or more away.
        ASSERT_EQ(page.eval("corvchat.attempt = 10, corvchat.ws.close(), true"), "ok true");
        ASSERT_TRUE(page.until("corvchat.ws === null && corvchat.retryTimer !== null"));
        EXPECT_EQ(page.eval(std::string(wake.dispatch) + ", corvchat.ws !== null"), "ok true")
            << "no connect in the event's handler";
        ASSERT_TRUE(page.until("corvchat.loggedIn && window.corvSameDocument === true"));
        EXPECT_TRUE(gateway.process->wait_until([&] { return phone_logins(gateway) > logins; },
                                                rig::deadline_ms(), "the page's login after the event"));
    }
    page.quit();
}

} // namespace
