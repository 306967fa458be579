// corvchat --attach against a small door of the test's own, which speaks
// the console protocol on a socket in a run folder: the pane shows the
// door's screen cell for cell and follows its changes, rings for a bell,
// sends typed keys as local keys, detaches on Ctrl-], says "node 1 ended"
// when the door ends, and says why when it cannot attach.
#include "attach_rig.h"
#include "rig/rig.h"

#include <csignal>
#include <cstdio>
#include <ostream>
#include <cstdlib>
#include <future>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/console_protocol.h"
#include "host/cp437.h"
#include "host/run_folder.h"

namespace {

// A door's console socket with nothing else of the door behind it.
struct FakeDoor {
    rig::TempDir runtime; // as $XDG_RUNTIME_DIR
    std::string dir = runtime.path("corvchat");
    int node = 1;
    ConsoleSocket socket;
    int client = -1;
    ClientReader reader;
    ClientInput got;

    FakeDoor() { listen(); }
    // Another node's door in the same folder.
    FakeDoor(const FakeDoor& beside, int n) : dir(beside.dir), node(n) { listen(); }

    void listen()
    {
        std::string why;
        EXPECT_TRUE(host_run_folder_prepare(dir, "", why)) << why;
        EXPECT_TRUE(host_console_listen(dir, node, "", socket, why)) << why;
    }
    ~FakeDoor()
    {
        if (client >= 0) close(client);
        host_console_close(socket);
    }

    bool accept(int ms = rig::deadline_ms())
    {
        if (client >= 0) close(client);
        client = -1;
        reader = ClientReader {};
        got = ClientInput {};
        const long long until = rig::now_ms() + ms;
        std::string why;
        while (client < 0 && rig::now_ms() < until) {
            pollfd p {socket.fd, POLLIN, 0};
            poll(&p, 1, 50);
            client = host_console_accept(socket, why);
        }
        return client >= 0;
    }

    // False when the client has gone (a look at a door closes at once).
    bool send(const std::string& bytes) const
    {
        return ::send(client, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size());
    }

    // Reads the client until done() holds, the client closed, or ms passed.
    template <typename Done>
    bool read_until(Done done, int ms = rig::deadline_ms())
    {
        const long long until = rig::now_ms() + ms;
        while (!done()) {
            const long long left = until - rig::now_ms();
            if (left <= 0) return false;
            pollfd p {client, POLLIN, 0};
            poll(&p, 1, static_cast<int>(left));
            std::uint8_t buf[4096];
            ssize_t n = read(client, buf, sizeof buf);
            if (n == 0) return done();
            if (n > 0) {
                EXPECT_EQ(proto_read_client(reader, buf, static_cast<std::size_t>(n), got), ClientFault::none);
            }
        }
        return true;
    }

    // The client's end of the connection closed.
    bool client_closed(int ms = rig::deadline_ms())
    {
        const long long until = rig::now_ms() + ms;
        while (rig::now_ms() < until) {
            pollfd p {client, POLLIN, 0};
            poll(&p, 1, 50);
            std::uint8_t buf[4096];
            ssize_t n = read(client, buf, sizeof buf);
            if (n == 0) return true;
            if (n > 0) proto_read_client(reader, buf, static_cast<std::size_t>(n), got);
        }
        return false;
    }

    // Hello both ways, then the whole screen.
    bool greet(const ConsoleView& view, std::uint8_t flags = 0)
    {
        std::string out;
        proto_put_door_hello(out, DoorHello {proto_version, static_cast<std::uint16_t>(node),
                                             static_cast<std::uint32_t>(getpid()), flags});
        if (!send(out) || !read_until([&] { return got.hello; })) return false;
        EXPECT_EQ(got.version, proto_version);
        out.clear();
        proto_put_screen(out, view);
        send(out);
        return true;
    }
};

// Every row different: CP437 glyphs from 20h to FEh, colours 0-15 on 0-7,
// some blinking, the status row as the door draws it. Each row ends in the
// default colours: the pane's capture carries colours from one row into the
// next, which its reading back does not, so a row must not end in colours
// the next one begins with.
ConsoleView door_screen()
{
    ConsoleView v;
    for (int r = 0; r < 24; ++r)
        for (int c = 0; c < proto_cols; ++c) {
            int ch = 0x20 + (r * proto_cols + c) % 0xDE;
            if (ch >= 0x7F) ++ch;
            const int attr = ((r * 17 + c * 3) & 0x8F) | (((r + c / 8) % 8) << 4);
            v.cells[r][c] = ViewCell {static_cast<std::uint8_t>(ch), static_cast<std::uint8_t>(attr)};
        }
    for (int r = 0; r < 24; ++r) v.cells[r][proto_cols - 1] = ViewCell {};
    const std::string status = " Node 1  Guest Caller  Sysop paging        ESC=Exit  F1=Chat";
    for (int c = 0; c < proto_cols; ++c)
        v.cells[24][c] = ViewCell {static_cast<std::uint8_t>(c < static_cast<int>(status.size()) ? status[c] : ' '), 0x70};
    v.cursor_col = 10;
    v.cursor_row = 5;
    v.cursor_visible = true;
    return v;
}

std::string row_utf8(const ConsoleView& v, int row)
{
    std::string out;
    for (const ViewCell& cell : v.cells[row]) {
        const char32_t u = cp437_to_unicode(cell.ch);
        if (u < 0x80) out += static_cast<char>(u);
        else if (u < 0x800) {
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    while (!out.empty() && out.back() == ' ') out.pop_back(); // as the pane's text shows it
    return out;
}

// The pane against the door's view: glyph, foreground (of a drawn glyph),
// background and blink of every cell, and the cursor.
void expect_pane_shows(const rig::VtScreen& s, const ConsoleView& v)
{
    int wrong = 0;
    for (int r = 0; r < proto_rows && wrong < 10; ++r)
        for (int c = 0; c < proto_cols && wrong < 10; ++c) {
            const ViewCell& want = v.cells[r][c];
            const rig::VtCell got = s.cell(r + 1, c + 1);
            const std::uint32_t glyph = got.code == 0 ? U' ' : got.code;
            const bool drawn = want.ch != ' ';
            const bool ok = glyph == cp437_to_unicode(want.ch) && got.bg == ((want.attr >> 4) & 7) &&
                            got.blink == ((want.attr & 0x80) != 0) && (!drawn || got.fg == (want.attr & 0x0F));
            if (!ok) {
                ++wrong;
                ADD_FAILURE() << "row " << r + 1 << " col " << c + 1 << ": wanted " << int(want.ch) << "/"
                              << int(want.attr) << ", shown U+" << std::hex << glyph << std::dec << " fg " << got.fg
                              << " bg " << got.bg << " blink " << got.blink;
            }
        }
    EXPECT_EQ(s.cursor_visible(), v.cursor_visible);
    if (!v.cursor_visible) return; // a hidden cursor's place is nobody's business
    EXPECT_EQ(s.cursor_row(), v.cursor_row + 1);
    EXPECT_EQ(s.cursor_col(), v.cursor_col + 1);
}

// Runs a tmux command on the session's server.
TEST(AttachClient, ShowsFollowsRingsTypesAndDetaches)
{
    RIG_REQUIRE_TMUX();
    FakeDoor door;
    rig::TmuxSession tmux;
    // No --dir: the client finds the folder by the door's own default.
    ASSERT_TRUE(tmux.start({CORV_BINARY, "--attach"}, door.runtime.path(), {{"XDG_RUNTIME_DIR", door.runtime.path()}}));
    ASSERT_TRUE(door.accept()) << tmux.capture();
    const std::string tones = door.runtime.path("pane-bytes");
    ASSERT_TRUE(attach_test::pipe_pane_to(tmux, tones));

    ConsoleView view = door_screen();
    ASSERT_TRUE(door.greet(view));
    ASSERT_TRUE(tmux.wait_for_text("ESC=Exit  F1=Chat", rig::deadline_ms())) << tmux.capture();
    ASSERT_TRUE(tmux.wait_for_text(row_utf8(view, 23), rig::deadline_ms())) << tmux.capture();
    expect_pane_shows(tmux.screen(), view);

    // Changes: a line of chat in two colours, the cursor after it, hidden.
    ConsoleView next = view;
    const std::string chat = "Hello from the sysop";
    for (std::size_t i = 0; i < chat.size(); ++i)
        next.cells[12][5 + i] = ViewCell {static_cast<std::uint8_t>(chat[i]), static_cast<std::uint8_t>(i < 5 ? 0x0E : 0x1B)};
    next.cells[24][70] = ViewCell {0xDB, 0xF4};
    next.cursor_col = 25;
    next.cursor_row = 12;
    next.cursor_visible = false;
    std::string out;
    proto_put_changes(out, view, next);
    ASSERT_TRUE(door.send(out));
    ASSERT_TRUE(tmux.wait_for_text(chat, rig::deadline_ms())) << tmux.capture();
    // The cursor comes in the same write; give the pane a moment to show it.
    for (long long until = rig::now_ms() + rig::deadline_ms(); rig::now_ms() < until && tmux.screen().cursor_visible();)
        usleep(20000);
    expect_pane_shows(tmux.screen(), next);

    // A page tone rings the terminal's bell.
    out.clear();
    proto_put_bell(out, 1000, 100);
    ASSERT_TRUE(door.send(out));
    EXPECT_TRUE(rig::wait_file_contains(tones, "\a", rig::deadline_ms()));

    // Keys as the local keyboard gives them: text, then 0 + scan code.
    tmux.send_text("hi");
    tmux.send_keys({"F1", "Up", "Enter"});
    const std::string keys = std::string("hi") + '\0' + '\x3b' + '\0' + '\x48' + '\r';
    EXPECT_TRUE(door.read_until([&] { return door.got.keys.size() >= keys.size(); })) << door.got.keys.size();
    EXPECT_EQ(door.got.keys, keys);

    // Ctrl-] detaches: never a key for the door, the door told so.
    tmux.send_keys({"C-]"});
    ASSERT_TRUE(tmux.wait_exit(rig::deadline_ms())) << tmux.capture();
    EXPECT_EQ(tmux.exit_code(), 0);
    EXPECT_TRUE(door.client_closed());
    EXPECT_TRUE(door.got.detach);
    EXPECT_EQ(door.got.keys, keys);
    EXPECT_NE(tmux.capture().find("detached from node 1"), std::string::npos) << tmux.capture();
    EXPECT_EQ(tmux.stty_before(), tmux.stty_after());
}

// Whether the pane's row shows the view's row from column from on, as far
// as the pane is wide.
bool pane_row_is(const rig::VtScreen& s, int pane_row, const ConsoleView& v, int row, int from = 0)
{
    for (int c = 0; c < s.cols() && from + c < proto_cols; ++c) {
        const std::uint32_t glyph = s.cell(pane_row, c + 1).code;
        if ((glyph == 0 ? U' ' : glyph) != cp437_to_unicode(v.cells[row][from + c].ch)) return false;
    }
    return true;
}

// Waits until the pane's screen satisfies shown, up to the rig's deadline.
template <typename Shown>
bool wait_pane(const rig::TmuxSession& tmux, Shown shown)
{
    for (long long until = rig::now_ms() + rig::deadline_ms(); rig::now_ms() < until; usleep(20000))
        if (shown(tmux.screen())) return true;
    return shown(tmux.screen());
}

// A phone's terminal of 45x20: told why it sees a part, it sees the rows
// around the cursor and the status line, follows the cursor, and shows
// the whole screen again once resized to 80x25.
TEST(AttachClient, ASmallTerminalSaysSoAndShowsTheRowsAroundTheCursor)
{
    RIG_REQUIRE_TMUX();
    FakeDoor door;
    rig::TmuxSession tmux;
    ASSERT_TRUE(tmux.start({CORV_BINARY, "--attach", "1", "--dir", door.dir}, door.runtime.path()));
    ASSERT_TRUE(door.accept()) << tmux.capture();
    ConsoleView view = door_screen();
    ASSERT_TRUE(door.greet(view));
    ASSERT_TRUE(tmux.wait_for_text("ESC=Exit  F1=Chat", rig::deadline_ms())) << tmux.capture();

    ASSERT_TRUE(tmux.resize(45, 20));
    ASSERT_TRUE(tmux.wait_for_size(45, 20, rig::deadline_ms()));
    ASSERT_TRUE(tmux.wait_for_text("the node's screen is 80x25", rig::deadline_ms())) << tmux.capture();
    rig::VtScreen s = tmux.screen();
    EXPECT_EQ(s.row_text(1), "this terminal is 45x20;");
    EXPECT_EQ(s.row_text(2), "the node's screen is 80x25");
    EXPECT_TRUE(pane_row_is(s, 20, view, 24)) << tmux.capture(); // the status line, at the bottom
    // The cursor (door row 6, column 11) with the rows around it.
    const int cursor_pane_row = s.cursor_row();
    ASSERT_GT(cursor_pane_row, 2);
    ASSERT_LT(cursor_pane_row, 20);
    EXPECT_TRUE(s.cursor_visible());
    EXPECT_EQ(s.cursor_col(), view.cursor_col + 1);
    for (int r = 3; r < 20; ++r)
        EXPECT_TRUE(pane_row_is(s, r, view, view.cursor_row + r - cursor_pane_row)) << "pane row " << r;

    // The sysop's line near the bottom, the cursor past column 45: the
    // view goes with it, the text before the cursor in sight.
    ConsoleView next = view;
    const std::string prompt = "SYSOP> typing";
    for (std::size_t i = 0; i < prompt.size(); ++i)
        next.cells[22][50 + i] = ViewCell {static_cast<std::uint8_t>(prompt[i]), 0x0F};
    next.cursor_row = 22;
    next.cursor_col = 50 + static_cast<int>(prompt.size());
    std::string out;
    proto_put_changes(out, view, next);
    ASSERT_TRUE(door.send(out));
    ASSERT_TRUE(wait_pane(tmux, [&](const rig::VtScreen& now) {
        const int row = now.find_row(prompt);
        return row > 2 && now.cursor_row() == row && now.cursor_col() == now.find_col(row, prompt) + 13;
    })) << tmux.capture();
    s = tmux.screen();
    EXPECT_TRUE(pane_row_is(s, 20, view, 24)) << tmux.capture();
    EXPECT_EQ(s.row_text(1), "this terminal is 45x20;");

    ASSERT_TRUE(tmux.resize(80, 25));
    ASSERT_TRUE(tmux.wait_for_size(80, 25, rig::deadline_ms()));
    ASSERT_TRUE(wait_pane(tmux, [&](const rig::VtScreen& now) {
        return pane_row_is(now, 1, next, 0) && pane_row_is(now, 25, next, 24);
    })) << tmux.capture();
    expect_pane_shows(tmux.screen(), next);
}

TEST(AttachClient, SaysNodeEndedWhenTheDoorEnds)
{
    RIG_REQUIRE_TMUX();
    FakeDoor door;
    for (bool with_message : {true, false}) {
        rig::TmuxSession tmux;
        ASSERT_TRUE(tmux.start({CORV_BINARY, "--attach", "1", "--dir", door.dir}, door.runtime.path()));
        ASSERT_TRUE(door.accept()) << tmux.capture();
        ASSERT_TRUE(door.greet(door_screen()));
        ASSERT_TRUE(tmux.wait_for_text("ESC=Exit", rig::deadline_ms())) << tmux.capture();
        // The door's end: its ended message, or just the socket closing.
        if (with_message) {
            std::string out;
            proto_put_ended(out);
            ASSERT_TRUE(door.send(out));
        }
        close(door.client);
        door.client = -1;
        ASSERT_TRUE(tmux.wait_exit(rig::deadline_ms())) << tmux.capture();
        EXPECT_EQ(tmux.exit_code(), 0) << with_message;
        EXPECT_NE(tmux.capture().find("node 1 ended"), std::string::npos) << tmux.capture();
    }
}

struct GiveUpCase {
    const char* name;
    const char* key; // tmux's name for it; null: SIGTERM instead
};
// The case by its name in test output, not by its bytes.
void PrintTo(const GiveUpCase& c, std::ostream* os) { *os << c.name; }

class GiveUp : public ::testing::TestWithParam<GiveUpCase> {};

// A door that takes the connection and never answers: the client's wait
// for its hello ends on the sysop's word, not at its own bound.
TEST_P(GiveUp, ADoorThatDoesNotAnswerIsLeftAtOnce)
{
    RIG_REQUIRE_TMUX();
    const GiveUpCase& c = GetParam();
    FakeDoor door;
    rig::TmuxSession tmux;
    ASSERT_TRUE(tmux.start({CORV_BINARY, "--attach", "1", "--dir", door.dir}, door.runtime.path()));
    ASSERT_TRUE(door.accept()) << tmux.capture();
    // Its hello came: it waits for the door's now.
    ASSERT_TRUE(door.read_until([&] { return door.got.hello; })) << tmux.capture();
    if (c.key) ASSERT_TRUE(tmux.send_keys({c.key}));
    else ASSERT_EQ(kill(tmux.program_pid(), SIGTERM), 0);
    ASSERT_TRUE(tmux.wait_exit(rig::deadline_ms())) << tmux.capture();
    EXPECT_EQ(tmux.exit_code(), 1);
    const std::string said = tmux.capture();
    EXPECT_NE(said.find("cannot attach to node 1: given up while waiting for the door to answer"), std::string::npos)
        << said;
    EXPECT_EQ(said.find("did not answer"), std::string::npos) << said;
    EXPECT_TRUE(tmux.stty_before() == tmux.stty_after()) << "the terminal left changed";
    EXPECT_TRUE(door.client_closed());
}

INSTANTIATE_TEST_SUITE_P(AttachClient, GiveUp,
                         ::testing::Values(GiveUpCase {"ctrl_bracket", "C-]"}, GiveUpCase {"ctrl_c", "C-c"},
                                           GiveUpCase {"sigterm", nullptr}),
                         [](const auto& info) { return std::string(info.param.name); });

// The monitor's attach waits for the door's hello the same way: Ctrl-]
// brings it back to the board with the reason, SIGTERM ends it.
TEST(AttachClient, TheMonitorGivesUpASilentDoorToo)
{
    RIG_REQUIRE_TMUX();
    FakeDoor door;
    rig::TmuxSession tmux;
    ASSERT_TRUE(tmux.start({CORV_BINARY, "--monitor", "--dir", door.dir}, door.runtime.path()));
    // The monitor's own connection, kept while it attaches.
    ASSERT_TRUE(door.accept()) << tmux.capture();
    ASSERT_TRUE(door.read_until([&] { return door.got.hello; })) << tmux.capture();
    std::string hello;
    proto_put_door_hello(hello, DoorHello {proto_version, 1, static_cast<std::uint32_t>(getpid()), 0});
    ASSERT_TRUE(door.send(hello));
    const int status_link = door.client;
    door.client = -1;

    for (const bool by_signal : {false, true}) {
        SCOPED_TRACE(by_signal ? "SIGTERM" : "Ctrl-]");
        ASSERT_TRUE(tmux.send_keys({"Enter"}));
        ASSERT_TRUE(door.accept()) << tmux.capture();
        ASSERT_TRUE(door.read_until([&] { return door.got.hello; })) << tmux.capture();
        if (by_signal) {
            ASSERT_EQ(kill(tmux.program_pid(), SIGTERM), 0);
            EXPECT_TRUE(tmux.wait_exit(rig::deadline_ms())) << tmux.capture();
            EXPECT_EQ(tmux.exit_code(), 0);
        } else {
            ASSERT_TRUE(tmux.send_keys({"C-]"}));
            EXPECT_TRUE(tmux.wait_for_text("cannot attach to node 1: given up", rig::deadline_ms())) << tmux.capture();
        }
        EXPECT_TRUE(door.client_closed());
    }
    close(status_link);
}

// A client's look at a door to see whether it pages: hello both ways, the
// screen, then its detach.
void serve_a_look(FakeDoor& door, std::uint8_t flags)
{
    ASSERT_TRUE(door.accept());
    ASSERT_TRUE(door.greet(door_screen(), flags));
    EXPECT_TRUE(door.client_closed());
    EXPECT_TRUE(door.got.detach);
}

// Without a node number: the paging one of several, else the one picked
// from the list.
TEST(AttachClient, WithoutANodeTakesThePagingOneOrAsks)
{
    RIG_REQUIRE_TMUX();
    FakeDoor one;
    FakeDoor two(one, 2);
    ConsoleView second = door_screen();
    const std::string mark = "This is node 2";
    for (std::size_t i = 0; i < mark.size(); ++i) second.cells[0][i] = ViewCell {static_cast<std::uint8_t>(mark[i]), 0x0F};

    for (bool two_pages : {true, false}) {
        rig::TmuxSession tmux;
        ASSERT_TRUE(tmux.start({CORV_BINARY, "--attach", "--dir", one.dir}, one.runtime.path()));
        serve_a_look(one, 0);
        serve_a_look(two, two_pages ? proto_flag_paging : 0);
        if (!two_pages) {
            ASSERT_TRUE(tmux.wait_for_text("Attach to which (1-2)?", rig::deadline_ms())) << tmux.capture();
            EXPECT_NE(tmux.capture().find("1)  node 1"), std::string::npos) << tmux.capture();
            EXPECT_NE(tmux.capture().find("2)  node 2"), std::string::npos) << tmux.capture();
            tmux.send_text("2");
            tmux.send_keys({"Enter"});
        }
        ASSERT_TRUE(two.accept()) << tmux.capture();
        ASSERT_TRUE(two.greet(second));
        ASSERT_TRUE(tmux.wait_for_text(mark, rig::deadline_ms())) << tmux.capture();
        tmux.send_keys({"C-]"});
        ASSERT_TRUE(tmux.wait_exit(rig::deadline_ms())) << tmux.capture();
        EXPECT_EQ(tmux.exit_code(), 0);
        EXPECT_NE(tmux.capture().find("detached from node 2"), std::string::npos) << tmux.capture();
    }
}

// Runs the client without a terminal and returns its exit code and what it
// wrote, while the caller's function serves the fake door.
struct Outcome {
    int code = -1;
    std::string text;
};

Outcome run_client(const std::string& command)
{
    Outcome o;
    FILE* p = popen((command + " </dev/null 2>&1").c_str(), "r");
    if (!p) return o;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) o.text.append(buf, n);
    const int status = pclose(p);
    o.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return o;
}

std::string attach_command(const std::string& args)
{
    return rig::shell_quote(CORV_BINARY) + " --attach " + args;
}

TEST(AttachClient, SaysWhyWhenTheSocketCannotBeReached)
{
    FakeDoor door;
    Outcome missing = run_client(attach_command("4 --dir " + rig::shell_quote(door.dir)));
    EXPECT_EQ(missing.code, 1);
    EXPECT_NE(missing.text.find("no such node"), std::string::npos) << missing.text;

    Outcome no_folder = run_client(attach_command("--dir " + rig::shell_quote(door.dir + "/none")));
    EXPECT_EQ(no_folder.code, 1);
    EXPECT_NE(no_folder.text.find(door.dir + "/none"), std::string::npos) << no_folder.text;

    if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) == 0) {
        // Another user: the folder and the socket keep it out.
        ASSERT_EQ(chmod(door.runtime.path().c_str(), 0755), 0);
        ASSERT_EQ(chmod(door.dir.c_str(), 0711), 0);
        Outcome other = run_client("setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                   attach_command("1 --dir " + rig::shell_quote(door.dir)));
        EXPECT_EQ(other.code, 1);
        EXPECT_NE(other.text.find("permission denied"), std::string::npos) << other.text;
    }
}

TEST(AttachClient, ADoorOfAnotherVersionIsRefusedClearly)
{
    FakeDoor door;
    auto client = std::async(std::launch::async, [&] { return run_client(attach_command("--dir " + rig::shell_quote(door.dir))); });
    ASSERT_TRUE(door.accept());
    DoorHello later;
    later.version = proto_version + 1;
    std::string out;
    proto_put_door_hello(out, later);
    ASSERT_TRUE(door.send(out));
    const Outcome o = client.get();
    EXPECT_EQ(o.code, 1);
    EXPECT_NE(o.text.find("version " + std::to_string(proto_version + 1)), std::string::npos) << o.text;
    EXPECT_NE(o.text.find("version " + std::to_string(proto_version)), std::string::npos) << o.text;
}

} // namespace
