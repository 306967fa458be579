// The door's console server in the host wait, with real sockets and the
// clients' own connection code: the stall clock across long quiet spells
// (in virtual time), the hello deadline, and refused connections told to
// the door once a second for each cause.
#include <ostream>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "common/console_protocol.h"
#include "host/attach_client.h"
#include "host/client_reads.h"
#include "host/console_server.h"
#include "host/host.h"
#include "host/monitor_client.h"
#include "host/run_folder.h"
#include "host/terminal.h"
#include "rig/rig.h"

namespace {

ConsoleView current_view;
std::vector<std::string> refusal_lines;

void view_source(ConsoleView& view, std::uint8_t& flags)
{
    view = current_view;
    flags = 0;
}

void refusal_note(std::string_view line) { refusal_lines.emplace_back(line); }

// One door's console served in a scratch folder, ended with the test.
struct Served {
    rig::TempDir tmp;
    std::string dir = tmp.path("run");
    bool serving = false;

    Served()
    {
        current_view = ConsoleView {};
        refusal_lines.clear();
        std::string why, note;
        EXPECT_TRUE(host_run_folder_prepare(dir, "", why)) << why;
        serving = host_console_serve(dir, 3, "", view_source, refusal_note, why, note);
        EXPECT_TRUE(serving) << why;
    }
    ~Served()
    {
        host_console_end();
        host_key_flush();
        host_set_fast_waits(false);
    }
    std::string path() const { return host_console_path(); }

    // One turn of the door's wait, without waiting.
    static void turn()
    {
        host_key_flush();
        host_wait(0);
    }
    // The door's wait turns until done() holds or the bound passes.
    template <typename Done>
    static bool turn_until(Done done, int ms)
    {
        const long long until = rig::now_ms() + ms;
        while (!done()) {
            if (rig::now_ms() >= until) return false;
            host_key_flush();
            host_wait(20);
        }
        return true;
    }
};

// What a client got from the door, its decoder kept.
struct ClientEnd {
    int fd = -1;
    DoorReader reader;
    DoorInput got;
    bool ended = false;

    // Everything the socket holds now. False once the door closed it.
    bool read_all()
    {
        for (;;) {
            DoorInput in;
            const ConsoleRead r = host_console_receive(fd, reader, in, 1);
            if (in.view_changed) got.view_changed = true;
            got.bells.insert(got.bells.end(), in.bells.begin(), in.bells.end());
            if (in.status_changed) got.status_changed = true;
            if (in.refused) {
                got.refused = true;
                got.why = in.why;
            }
            if (r == ConsoleRead::eof || r == ConsoleRead::failed) ended = true;
            if (r != ConsoleRead::more || ended) return !ended;
            pollfd p {fd, POLLIN, 0};
            if (poll(&p, 1, 0) <= 0) return true;
        }
    }
    // The door's turns, reading this client, until it has taken everything
    // it was sent and the door has seen it take it.
    bool settle()
    {
        for (int i = 0; i < 50; ++i) {
            Served::turn();
            if (!read_all()) return false;
        }
        return true;
    }
    void forget() { got = DoorInput {}; }
};

enum class Kind { attach, monitor };
enum class Update { screen, bell, status };

struct QuietCase {
    const char* name;
    Kind kind;
    Update update;
    int quiet_ms;
};
// The case by its name in test output, not by its bytes.
void PrintTo(const QuietCase& c, std::ostream* os) { *os << c.name; }

// A client connected the way its program connects: --attach (the monitor's
// attach is the same call) waits for the door's hello, which the door
// gives in its wait meanwhile; the monitor's status-only connection says
// hello and goes on.
ClientEnd connect_as(Kind kind, const std::string& path)
{
    ClientEnd c;
    if (kind == Kind::monitor) {
        MonitorLink link;
        std::string why;
        EXPECT_EQ(host_monitor_connect(path, link, why), MonitorConnect::ok) << why;
        c.fd = link.fd;
        return c;
    }
    auto opened = std::async(std::launch::async, [&] {
        AttachLink link;
        std::string why;
        const bool ok = host_attach_open(path, link, why);
        EXPECT_TRUE(ok) << why;
        return link;
    });
    Served::turn_until([&] { return opened.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                       rig::deadline_ms());
    AttachLink link = opened.get();
    c.fd = link.fd;
    c.reader = link.reader;
    return c;
}

class QuietSpell : public ::testing::TestWithParam<QuietCase> {};

// A client that had read everything is not stalled by a quiet spell: the
// first update after it goes out and the client stays.
TEST_P(QuietSpell, TheUpdateAfterItReachesTheClient)
{
    const QuietCase& c = GetParam();
    Served served;
    ASSERT_TRUE(served.serving);
    ClientEnd client = connect_as(c.kind, served.path());
    ASSERT_GE(client.fd, 0);
    ASSERT_TRUE(client.settle()) << "dropped before the quiet spell";
    ASSERT_EQ(host_console_attached(), c.kind == Kind::attach);
    client.forget();

    host_set_fast_waits(true);
    host_delay(c.quiet_ms);
    host_set_fast_waits(false);

    switch (c.update) {
    case Update::screen:
        current_view.cells[4][7] = ViewCell {'X', 0x1E};
        host_console_changed();
        break;
    case Update::bell: host_console_bell(220, 500); break;
    case Update::status: {
        // Unlike any status an earlier test left with the server.
        static std::uint8_t left = 0;
        DoorStatus status;
        status.activity = DoorActivity::paging;
        status.seconds_left = ++left;
        host_console_status(status);
        break;
    }
    }
    // The door's next turns run the stall check before the client reads.
    Served::turn();
    Served::turn();
    EXPECT_TRUE(client.read_all()) << "the client was dropped";
    switch (c.update) {
    case Update::screen: EXPECT_TRUE(client.got.view_changed); break;
    case Update::bell: EXPECT_EQ(client.got.bells.size(), 1u); break;
    case Update::status: EXPECT_TRUE(client.got.status_changed); break;
    }
    EXPECT_TRUE(client.settle()) << "the client was dropped after the update";
    EXPECT_EQ(host_console_attached(), c.kind == Kind::attach);
    close(client.fd);
}

constexpr int thirty_five_s = 35 * 1000;
constexpr int five_min = 5 * 60 * 1000;

INSTANTIATE_TEST_SUITE_P(
    ConsoleServer, QuietSpell,
    ::testing::Values(QuietCase {"attach_35s_then_a_screen_change", Kind::attach, Update::screen, thirty_five_s},
                      QuietCase {"attach_5min_then_a_screen_change", Kind::attach, Update::screen, five_min},
                      QuietCase {"attach_35s_then_a_bell", Kind::attach, Update::bell, thirty_five_s},
                      QuietCase {"attach_5min_then_a_bell", Kind::attach, Update::bell, five_min},
                      QuietCase {"monitor_35s_then_a_status", Kind::monitor, Update::status, thirty_five_s},
                      QuietCase {"monitor_5min_then_a_status", Kind::monitor, Update::status, five_min}),
    [](const auto& info) { return std::string(info.param.name); });

// The stall bound itself still holds: bytes that wait 30 s unread drop the
// client, and a client that reads in time stays.
TEST(ConsoleServer, BytesUnreadForThirtySecondsDropTheClient)
{
    Served served;
    ASSERT_TRUE(served.serving);
    ClientEnd client = connect_as(Kind::attach, served.path());
    ASSERT_GE(client.fd, 0);
    ASSERT_TRUE(client.settle());

    current_view.cells[0][0] = ViewCell {'A', 0x07};
    host_console_changed(); // not read
    host_set_fast_waits(true);
    host_delay(29 * 1000);
    EXPECT_TRUE(host_console_attached()) << "dropped before the bound";
    host_delay(2 * 1000);
    host_set_fast_waits(false);
    Served::turn();
    EXPECT_FALSE(host_console_attached()) << "31 s with its bytes unread, and still attached";
    client.read_all();
    EXPECT_TRUE(client.ended);
    close(client.fd);
}

// Connections that never say hello give their slots back, so the sysop
// gets in; their refusal is one line, not eight.
TEST(ConsoleServer, ClientsThatNeverSayHelloAreClosedAndTheSysopGetsIn)
{
    Served served;
    ASSERT_TRUE(served.serving);
    std::vector<int> silent;
    std::string why;
    for (int i = 0; i < host_console_max_clients; ++i) {
        silent.push_back(host_console_connect(served.path(), why));
        ASSERT_GE(silent.back(), 0) << why;
    }
    // All eight are taken in (each is sent the door's hello).
    std::vector<ClientEnd> ends(silent.size());
    for (std::size_t i = 0; i < silent.size(); ++i) ends[i].fd = silent[i];
    ASSERT_TRUE(Served::turn_until(
        [&] {
            for (ClientEnd& e : ends) e.read_all();
            for (const ClientEnd& e : ends)
                if (!e.reader.hello_seen) return false;
            return true;
        },
        rig::deadline_ms()));

    const bool all_closed = Served::turn_until(
        [&] {
            for (ClientEnd& e : ends) e.read_all();
            for (const ClientEnd& e : ends)
                if (!e.ended) return false;
            return true;
        },
        5000 + rig::deadline_ms());
    EXPECT_TRUE(all_closed) << "silent clients still hold their slots";

    ClientEnd sysop = connect_as(Kind::attach, served.path());
    EXPECT_GE(sysop.fd, 0);
    EXPECT_TRUE(host_console_attached());
    ASSERT_EQ(refusal_lines.size(), 1u);
    EXPECT_NE(refusal_lines[0].find("no hello within 5 s"), std::string::npos) << refusal_lines[0];
    EXPECT_NE(refusal_lines[0].find("uid " + std::to_string(geteuid())), std::string::npos) << refusal_lines[0];
    for (int fd : silent) close(fd);
    if (sysop.fd >= 0) close(sysop.fd);
}

// Stands for a peer of another user without root, through the credential
// seam.
bool read_as_stranger(int, uid_t& uid, pid_t&)
{
    uid = 4242;
    return true;
}

TEST(ConsoleServer, ARefusedPeerIsToldAndNotedOnceASecond)
{
    Served served;
    ASSERT_TRUE(served.serving);
    host_set_peer_credentials_reader(read_as_stranger);
    std::vector<ClientEnd> strangers(3);
    std::string why;
    for (ClientEnd& s : strangers) {
        s.fd = host_console_connect(served.path(), why);
        ASSERT_GE(s.fd, 0) << why;
    }
    const bool answered = Served::turn_until(
        [&] {
            for (ClientEnd& s : strangers) s.read_all();
            for (const ClientEnd& s : strangers)
                if (!s.ended) return false;
            return true;
        },
        rig::deadline_ms());
    EXPECT_TRUE(answered);
    EXPECT_EQ(refusal_lines.size(), 1u) << "three refusals at once";
    // Strangers go on knocking; a second later there is a second line, which
    // counts those that had none.
    // One knocks at a time: the next once the door has answered the last.
    int knock = -1;
    const bool second_line = Served::turn_until(
        [&] {
            if (refusal_lines.size() >= 2) return true;
            pollfd p {knock, POLLIN, 0};
            if (knock < 0 || poll(&p, 1, 0) > 0) {
                if (knock >= 0) close(knock);
                knock = host_console_connect(served.path(), why);
            }
            return false;
        },
        1000 + rig::deadline_ms());
    host_set_peer_credentials_reader(nullptr);
    if (knock >= 0) close(knock);
    EXPECT_TRUE(second_line);
    if (second_line) {
        EXPECT_NE(refusal_lines[1].find("more refused for this since the last line"), std::string::npos)
            << refusal_lines[1];
    }
    for (const ClientEnd& s : strangers) {
        EXPECT_FALSE(s.reader.hello_seen);
        EXPECT_TRUE(s.got.refused);
        EXPECT_NE(s.got.why.find("may not attach"), std::string::npos) << s.got.why;
    }
    ASSERT_GE(refusal_lines.size(), 1u);
    EXPECT_NE(refusal_lines[0].find("console connection refused: uid 4242"), std::string::npos) << refusal_lines[0];
    EXPECT_NE(refusal_lines[0].find("console group"), std::string::npos) << refusal_lines[0];
    for (ClientEnd& s : strangers) close(s.fd);
}

} // namespace
