// What corvchat --web costs with 64 doors in its run folder, and how fast
// it is on loopback:
//   - the gateway's idle CPU and wake-ups with one browser logged in on the
//     board (target: at most 0.05% of a core, no wake-ups);
//   - a page's reason Enter on a caller's pty to the ring message at the
//     browser's socket, over 20 pages on as many doors (target: 100 ms, at
//     the page's tone: below);
//   - a key sent by the browser in a chat to its echo on the caller's pty
//     (target: 50 ms);
//   - the gateway's resident memory with 64 doors and 8 browsers on the board.
// The browser is a WebSocket client of the bench's own (Beast), logged in
// with a device paired through --web-token add. Then the same two times in
// headless Chromium, at the page, with a gateway of its own: a page's
// reason Enter to the page's tone (OscillatorNode.start), over 20 pages,
// and a key typed in the page (Input.insertText, as a soft keyboard types)
// from its beforeinput to the caller's pty. Skipped, with a line that says
// so, without chromium or node.
//
//   bench_web [seconds] [doors]    (defaults 3 and 64)
#include <utility> // before Asio: Boost 1.74 uses std::exchange without it
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "chromium_driver.h"
#include "line_bench.h"

namespace {

using namespace bench;
namespace asio = boost::asio;
namespace beast = boost::beast;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

constexpr int page_rounds = 20;
constexpr int key_rounds = 20;
constexpr int browsers_for_memory = 8;

struct GatewayProc {
    pid_t pid = -1;
    int port = 0;
    std::string log;

    bool start(const std::string& folder, const std::string& state, const std::string& log_path)
    {
        log = log_path;
        pid = fork();
        if (pid == 0) {
            setenv("XDG_STATE_HOME", state.c_str(), 1);
            const int fd = open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            dup2(fd, 2);
            const int null = open("/dev/null", O_RDWR);
            dup2(null, 0);
            dup2(null, 1);
            execl(CORV_BINARY, CORV_BINARY, "--web", "127.0.0.1:0", "--dir", folder.c_str(), nullptr);
            _exit(127);
        }
        const std::string key = " at 127.0.0.1:";
        for (const double end = now_ms() + 10000; now_ms() < end; usleep(10000)) {
            const std::string text = read_text(log);
            const std::size_t at = text.find(key, text.find("serving "));
            if (text.find("serving ") != std::string::npos && at != std::string::npos) {
                port = std::atoi(text.c_str() + at + key.size());
                return port > 0;
            }
        }
        return false;
    }
    void stop()
    {
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
    }
    long rss_kb() const
    {
        const std::string status = read_text("/proc/" + std::to_string(pid) + "/status");
        const std::size_t at = status.find("\nVmRSS:");
        return at == std::string::npos ? 0 : std::atol(status.c_str() + at + 7);
    }
};

// One message, or false when none came within the bound (Asio's blocking
// reads ignore SO_RCVTIMEO, so the read is asynchronous and the loop runs
// for the bound alone).
bool read_within(asio::io_context& io, websocket::stream<tcp::socket>& ws, beast::flat_buffer& buf, int ms)
{
    bool done = false;
    beast::error_code ec;
    ws.async_read(buf, [&](beast::error_code e, std::size_t) {
        ec = e;
        done = true;
    });
    io.restart();
    io.run_for(std::chrono::milliseconds(ms));
    if (!done) {
        beast::error_code ignored;
        ws.next_layer().close(ignored);
        io.restart();
        io.run();
        return false;
    }
    return !ec;
}

struct Browser {
    asio::io_context io;
    websocket::stream<tcp::socket> ws {io};

    bool open(int port, const std::string& token)
    {
        beast::error_code ec;
        ws.next_layer().connect(tcp::endpoint(asio::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)),
                                ec);
        if (ec) return false;
        const std::string origin = "http://127.0.0.1:" + std::to_string(port);
        ws.set_option(websocket::stream_base::decorator(
            [origin](websocket::request_type& req) { req.set(beast::http::field::origin, origin); }));
        ws.handshake("127.0.0.1:" + std::to_string(port), "/ws", ec);
        if (ec) return false;
        // token: a device token, or "pair SECRET" (answered by "paired").
        if (token.size() != 64) {
            say(token);
            return true;
        }
        say("device " + token);
        return until("\"t\":\"welcome\"");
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
    // Reads until a text message holds what; the last text read is kept.
    std::string last;
    bool until(const std::string& what)
    {
        for (;;) {
            beast::flat_buffer buf;
            if (!read_within(io, ws, buf, 5000)) return false;
            if (!ws.got_text()) continue;
            last = beast::buffers_to_string(buf.data());
            if (last.find(what) != std::string::npos) return true;
        }
    }
};

std::string device_secret(const std::string& state, const std::string& name)
{
    const std::string command = "XDG_STATE_HOME='" + state + "' '" CORV_BINARY "' --web-token add " + name;
    FILE* out = popen(command.c_str(), "r");
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
    pclose(out);
    const std::size_t at = text.find("#pair=");
    return at == std::string::npos || text.size() < at + 6 + 64 ? "" : text.substr(at + 6, 64);
}

std::string pair_token(const std::string& state, int port)
{
    const std::string secret = device_secret(state, "bench");
    if (secret.empty()) return "";
    Browser b;
    if (!b.open(port, "pair " + secret) || !b.until("\"t\":\"paired\"")) return "";
    const std::size_t at = b.last.find("\"token\":\"");
    return at == std::string::npos ? "" : b.last.substr(at + 9, 64);
}

// The page's times of what it reported as label, in order.
std::vector<double> page_marks(ChromiumDriver& page, const std::string& label)
{
    std::vector<double> out;
    const std::string got = page.ask("marks " + label);
    if (got.rfind("ok [", 0) != 0) return out;
    for (const char* at = got.c_str() + 4; *at && *at != ']';) {
        char* end = nullptr;
        const double t = std::strtod(at, &end);
        if (end == at) break;
        out.push_back(t);
        at = *end == ',' ? end + 1 : end;
    }
    return out;
}

// The browser's figures: pages on doors[first, first + 20), the tone in the
// page; then keys typed in the page to doors[0], in its chat since the
// socket figures (the page's first row: node 1's lowest pid).
void browser_figures(std::vector<std::unique_ptr<Prog>>& doors, std::size_t first, const std::string& folder,
                     const std::string& state, const std::string& dir)
{
    if (!chromium_path() || !node_path()) {
        std::printf("web_browser_skipped %s is not installed (tools/deps.sh test installs it)\n",
                    chromium_path() ? "node" : "chromium");
        return;
    }
    GatewayProc gateway;
    ChromiumDriver page;
    const std::string secret = device_secret(state, "chromium");
    if (!gateway.start(folder, state, dir + "/gateway-browser.log") || secret.empty() ||
        !page.start(dir + "/chromium")) {
        std::printf("web_browser_start_failed 1\n");
        gateway.stop();
        return;
    }
    // The page's moment of a key, before its own handler sends it.
    page.ask("before document.addEventListener('beforeinput', () => "
             "corvMark('key ' + (performance.timeOrigin + performance.now())), true)");
    page.ask("open http://127.0.0.1:" + std::to_string(gateway.port) + "/#pair=" + secret);
    // The pairing tap is the trusted one that unlocks the audio.
    if (!page.until("!document.getElementById('pairbox').hidden", 10000) ||
        page.ask("tap document.getElementById('pair')") != "ok" ||
        !page.until("corvchat.loggedIn && corvchat.audio && document.querySelectorAll('#rows tr').length > 0",
                    10000)) {
        std::printf("web_browser_login_failed 1\n");
        gateway.stop();
        return;
    }

    // The page's clock against this one, which the figures take on trust:
    // its time read between two of ours (the quickest of five reads), minus
    // their middle; within half the read's time when they agree.
    double gap = 0, read_ms = 1e9;
    for (int i = 0; i < 5; ++i) {
        const double asked = wall_ms();
        const std::string at = page.ask("eval performance.timeOrigin + performance.now()");
        const double answered = wall_ms();
        if (at.rfind("ok ", 0) != 0 || answered - asked >= read_ms) continue;
        read_ms = answered - asked;
        gap = std::strtod(at.c_str() + 3, nullptr) - (asked + answered) / 2;
    }
    std::printf("web_browser_clock_gap_ms %.2f\n", gap);
    std::printf("web_browser_clock_read_ms %.2f\n", read_ms);

    std::vector<double> tones;
    int pages = 0;
    for (std::size_t i = first; i < first + page_rounds && i < doors.size(); ++i, ++pages) {
        Prog& p = *doors[i];
        p.type("\r");
        if (!p.read_until("Enter a reason to chat :", 5000)) continue;
        p.type("Need help");
        p.settle(20, 500);
        const std::size_t rung = page_marks(page, "tone").size();
        const double typed = wall_ms();
        p.type("\r");
        if (!page.until("window.corvTones > " + std::to_string(rung), 5000)) continue;
        const std::vector<double> times = page_marks(page, "tone");
        if (times.size() > rung) tones.push_back(times[rung] - typed);
    }
    std::printf("web_browser_pages %d\n", pages);
    std::printf("web_browser_pages_rung %zu\n", tones.size());
    if (!tones.empty()) print_stat("web_browser_enter_to_tone_ms", stats(tones));

    std::vector<double> keys;
    Prog& chat = *doors[0];
    chat.settle(30, 1000);
    if (page.ask("tap document.querySelector('#rows tr')") == "ok" &&
        page.until("corvchat.attachedNode === 1 && document.activeElement.id === 'keys'", 5000)) {
        page.until("corvchat.screenText().trim().length > 0", 5000);
        // Letters no colour or cursor sequence of the echo holds.
        const std::string letters = "abcdefghijklnopqrstuvwxyz";
        for (int k = 0; k < key_rounds; ++k) {
            const std::string key(1, letters[static_cast<std::size_t>(k) % letters.size()]);
            const std::size_t mark = chat.got.size();
            // The pty is read while the driver's answer waits in its pipe.
            page.send("insert " + key);
            const bool echoed = chat.read_until(key, 2000, mark);
            const double read = wall_ms();
            const bool inserted = page.answer(5000) == "ok";
            const std::vector<double> typed = page_marks(page, "key");
            if (inserted && echoed && typed.size() == static_cast<std::size_t>(k) + 1)
                keys.push_back(read - typed.back());
            chat.settle(5, 200);
        }
    }
    std::printf("web_browser_keys %d\n", key_rounds);
    std::printf("web_browser_keys_echoed %zu\n", keys.size());
    if (!keys.empty()) print_stat("web_browser_key_to_caller_ms", stats(keys));
    page.stop();
    gateway.stop();
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 3.0;
    const int count = argc > 2 ? std::atoi(argv[2]) : 64;
    const std::string dir = remote_dir({});
    const std::string runtime = dir + "/run";
    mkdir(runtime.c_str(), 0700);
    const std::string folder = runtime + "/corvchat";
    const std::string state = dir + "/state";

    std::vector<std::unique_ptr<Prog>> doors;
    if (const int failed = start_doors(doors, count, dir, runtime); failed >= 0) {
        std::printf("web_doors_failed %d\n", failed);
        fs::remove_all(dir);
        return 1;
    }
    std::printf("web_doors %d\n", count);

    GatewayProc gateway;
    if (!gateway.start(folder, state, dir + "/gateway.log")) {
        std::printf("web_gateway_start_failed 1\n");
        fs::remove_all(dir);
        return 1;
    }
    const std::string token = pair_token(state, gateway.port);
    Browser board;
    if (token.empty() || !board.open(gateway.port, token)) {
        std::printf("web_login_failed 1\n");
        gateway.stop();
        fs::remove_all(dir);
        return 1;
    }
    // The board settles once every door's status has come.
    for (const double end = now_ms() + 10000; now_ms() < end;) {
        if (!board.until("\"t\":\"board\"")) break;
        int rows = 0;
        for (std::size_t at = board.last.find("\"caller\""); at != std::string::npos;
             at = board.last.find("\"caller\"", at + 1))
            ++rows;
        if (rows == count) break;
    }

    // Idle: nobody does anything for a while.
    const double cpu0 = process_cpu_ms(gateway.pid);
    const long sw0 = process_voluntary_switches(gateway.pid);
    const double t0 = now_ms();
    usleep(static_cast<useconds_t>(seconds * 1e6));
    const double wall = now_ms() - t0;
    std::printf("web_idle_cpu_percent %.4f\n", 100.0 * (process_cpu_ms(gateway.pid) - cpu0) / wall);
    std::printf("web_idle_wakeups_per_s %.2f\n",
                static_cast<double>(process_voluntary_switches(gateway.pid) - sw0) * 1000.0 / wall);

    // Pages on doors 1..20: reason Enter to the ring at the browser.
    std::vector<double> rings;
    for (int i = 1; i <= page_rounds && i < count; ++i) {
        Prog& p = *doors[static_cast<std::size_t>(i)];
        p.type("\r");
        if (!p.read_until("Enter a reason to chat :", 5000)) continue;
        p.type("Need help");
        p.settle(20, 500);
        const double typed = now_ms();
        p.type("\r");
        if (board.until("\"t\":\"ring\"")) rings.push_back(now_ms() - typed);
    }
    std::printf("web_pages %d\n", std::min(page_rounds, count - 1));
    std::printf("web_pages_rung %zu\n", rings.size());
    if (!rings.empty()) print_stat("web_page_enter_to_ring_ms", stats(rings));

    // Door 0 pages, the browser attaches and answers; then keys to the echo.
    std::vector<double> keys;
    {
        Prog& p = *doors[0];
        p.type("\r");
        p.read_until("Enter a reason to chat :", 5000);
        p.type("Chat please\r");
        Browser sysop;
        if (sysop.open(gateway.port, token)) {
            sysop.say("attach 1");
            if (sysop.until("\"t\":\"attached\"")) {
                const std::size_t from = p.got.size();
                sysop.keys("H");
                if (p.read_until("You are in live chat", 5000, from)) {
                    p.settle(30, 1000);
                    for (int k = 0; k < key_rounds; ++k) {
                        const std::string key(1, static_cast<char>('a' + k));
                        const std::size_t mark = p.got.size();
                        const double sent = now_ms();
                        sysop.keys(key);
                        if (p.read_until(key, 2000, mark)) keys.push_back(now_ms() - sent);
                        p.settle(5, 200);
                    }
                }
            }
        }
    }
    std::printf("web_keys %d\n", key_rounds);
    std::printf("web_keys_echoed %zu\n", keys.size());
    if (!keys.empty()) print_stat("web_key_to_caller_ms", stats(keys));

    // Memory with 8 browsers on the board.
    std::vector<std::unique_ptr<Browser>> more;
    for (int i = 1; i < browsers_for_memory; ++i) {
        auto b = std::make_unique<Browser>();
        if (b->open(gateway.port, token)) more.push_back(std::move(b));
    }
    for (auto& b : more) b->until("\"t\":\"board\"");
    std::printf("web_browsers %zu\n", more.size() + 1);
    std::printf("web_rss_kb %ld\n", gateway.rss_kb());

    // Chromium has a gateway of its own, with no other browser on it.
    gateway.stop();
    browser_figures(doors, page_rounds + 1, folder, state, dir);
    for (auto& p : doors) p->stop();
    fs::remove_all(dir);
    return 0;
}
