// Attached clients never hurt the caller: one stopped while a 1 MiB display
// runs and the caller types is dropped after the stall bound (shortened to
// a second through CORVCHAT_CLIENT_STALL_MS) with the door's memory flat;
// clients that send garbage are closed; 10 MB of keys are read no faster
// than a keyboard gives them, and the caller's line carries none of them.
#include "attach_rig.h"

#include <atomic>
#include <csignal>
#include <fcntl.h>
#include <future>
#include <ostream>
#include <poll.h>
#include <vector>
#include <sys/socket.h>
#include <unistd.h>

#include "common/console_protocol.h"
#include "host/run_folder.h"

namespace {

using attach_test::first_words;
using attach_test::ServedCall;

constexpr const char* display_end = "END OF THE LONG PAGE";

// 1 MiB of coloured lines as the page screen, its last line a marker.
void long_page(const ServedCall& call)
{
    std::string art;
    for (int i = 0; art.size() < (1u << 20); ++i)
        art += "\x1B[1;3" + std::to_string(1 + i % 7) + "m" + std::string(70, static_cast<char>('A' + i % 26)) + "\r\n";
    art += display_end;
    art += "\r\n";
    call.dir.write("page.ANS", art);
}

TEST(AttachFaults, AStoppedClientIsDroppedAndTheCallerGoesOn)
{
    RIG_REQUIRE_TMUX();
    ServedCall call;
    call.set_up();
    long_page(call);
    ASSERT_TRUE(call.start("", {{"CORVCHAT_CLIENT_STALL_MS", "1000"}}));
    ASSERT_TRUE(call.at_credits());
    const int alone = call.sockets();

    rig::TmuxSession stopped;
    ASSERT_TRUE(attach_test::attach_in(stopped, call));
    ASSERT_TRUE(stopped.wait_for_text("[ENTER] to continue", rig::deadline_ms())) << stopped.capture();
    ASSERT_EQ(call.sockets(), alone + 1);
    const int client = stopped.program_pid();
    ASSERT_GT(client, 0);
    ASSERT_EQ(kill(client, SIGSTOP), 0);
    const long before_kb = call.rss_kb();

    std::size_t at = call.mark();
    call.door->caller_write("\r");
    EXPECT_TRUE(call.caller_gets(display_end, at));
    EXPECT_TRUE(call.caller_gets("Enter a reason to chat :", at));
    at = call.mark();
    call.door->caller_write("Need help");
    EXPECT_TRUE(call.caller_gets("Need help", at));
    const long after_kb = call.rss_kb();
    EXPECT_LT(after_kb - before_kb, 1024) << "from " << before_kb << " kB to " << after_kb << " kB";

    EXPECT_TRUE(call.door->wait_until([&] { return call.sockets() == alone; }, rig::deadline_ms(),
                                      "the stopped client dropped"));
    kill(client, SIGCONT);
    EXPECT_TRUE(stopped.wait_exit(rig::deadline_ms())) << stopped.capture();

    rig::TmuxSession fresh;
    ASSERT_TRUE(attach_test::attach_in(fresh, call));
    EXPECT_TRUE(fresh.wait_for_text("Enter a reason to chat :", rig::deadline_ms())) << fresh.capture();
    EXPECT_TRUE(fresh.wait_for_text("Need help", rig::deadline_ms())) << fresh.capture();
}

// Small changes that the kernel still takes into its socket are not the
// client reading them: one that reads nothing is dropped at the stall bound
// while the caller only types.
TEST(AttachFaults, AClientThatReadsNothingIsDroppedWhileOnlyTheReasonMoves)
{
    ServedCall call;
    ASSERT_TRUE(call.start("", {{"CORVCHAT_CLIENT_STALL_MS", "1000"}}));
    ASSERT_TRUE(call.to_reason());
    const int alone = call.sockets();
    const int fd = attach_test::raw_client(call.socket_path());
    ASSERT_GE(fd, 0);
    ASSERT_TRUE(call.door->wait_until([&] { return call.sockets() == alone + 1; }, rig::deadline_ms(), "the client"));
    const long long start = rig::now_ms();
    long long dropped_after = -1;
    for (int i = 0; i < 40 && dropped_after < 0; ++i) {
        const std::size_t at = call.mark();
        call.door->caller_write(std::string(1, static_cast<char>('a' + i % 26)));
        ASSERT_TRUE(call.caller_gets(std::string(1, static_cast<char>('a' + i % 26)), at));
        call.door->wait_until([&] { return call.sockets() == alone; }, 100, "");
        if (call.sockets() == alone) dropped_after = rig::now_ms() - start;
    }
    EXPECT_GE(dropped_after, 0) << "still attached after 40 keys";
    close(fd);
}

struct Garbage {
    const char* name;
    bool hello_first;
    std::string bytes;
};

TEST(AttachFaults, GarbageClosesThatClientOnly)
{
    const Garbage cases[] = {
        {"a kind nobody knows", true, std::string("\x09\x01\x00x", 4)},
        {"keys beyond their kind's size", true, std::string("\x02\x81\x00", 3) + std::string(129, 'k')},
        {"a hello larger than any", false, std::string("\x01\x41\x00", 3) + std::string(65, '\x01')},
        {"keys before the hello", false, std::string("\x02\x01\x00k", 4)},
        {"a second hello", true, std::string("\x01\x02\x00\x01\x00", 5)},
        {"an empty keys message", true, std::string("\x02\x00\x00", 3)},
    };
    ServedCall call;
    ASSERT_TRUE(call.start());
    ASSERT_TRUE(call.to_reason());
    for (const Garbage& g : cases) {
        SCOPED_TRACE(g.name);
        const int fd = attach_test::raw_client(call.socket_path(), g.hello_first);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(send(fd, g.bytes.data(), g.bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(g.bytes.size()));
        EXPECT_TRUE(attach_test::closed_by_door(fd, rig::deadline_ms()));
        close(fd);
        // Nothing of it reached the caller, whose line goes on.
        const std::size_t at = call.mark();
        call.door->caller_write("z");
        EXPECT_TRUE(call.caller_gets("z", at));
        EXPECT_EQ(call.caller().since(at), "z");
    }
}

TEST(AttachFaults, TenMegabytesOfKeysNeitherStarveNorGrow)
{
    ServedCall call;
    ASSERT_TRUE(call.start());
    ASSERT_TRUE(call.to_reason());
    const int fd = attach_test::raw_client(call.socket_path());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fcntl(fd, F_SETFL, 0), 0); // the sender blocks while the door does not read
    const long before_kb = call.rss_kb();

    // 0, 01h: an extended key the reason's field takes no notice of.
    std::string frame;
    std::string pairs;
    for (int i = 0; i < 64; ++i) pairs += std::string("\0\x01", 2);
    proto_put_keys(frame, pairs);
    constexpr std::size_t flood = 10u << 20;
    auto sender = std::async(std::launch::async, [&] {
        std::size_t sent = 0;
        while (sent < flood) {
            const ssize_t n = send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
            if (n <= 0) return sent;
            sent += static_cast<std::size_t>(n);
        }
        return sent;
    });

    const std::size_t at = call.mark();
    call.door->caller_write("Need help");
    EXPECT_TRUE(call.caller_gets("Need help", at));
    ASSERT_EQ(sender.wait_for(std::chrono::milliseconds(rig::deadline_ms(30000))), std::future_status::ready);
    EXPECT_GE(sender.get(), flood);
    const long after_kb = call.rss_kb();
    EXPECT_LT(after_kb - before_kb, 1024) << "from " << before_kb << " kB to " << after_kb << " kB";
    EXPECT_EQ(call.caller().since(at), "Need help");
    EXPECT_FALSE(call.door->exited());
    close(fd);
}

struct FloodCase {
    const char* name;
    bool during_page; // else during a 1 MiB display
};
// The case by its name in test output, not by its bytes.
void PrintTo(const FloodCase& c, std::ostream* os) { *os << c.name; }

class KeyFlood : public ::testing::TestWithParam<FloodCase> {};

// Without reading the caller's line: until the whole flood is sent, or the
// sender has been held up for a while (the door takes no more keys).
bool flood_held_off_or_taken(const std::atomic<std::size_t>& sent, std::size_t flood, int ms)
{
    const long long until = rig::now_ms() + ms;
    std::size_t last = sent;
    int same = 0;
    while (rig::now_ms() < until) {
        pollfd none {-1, 0, 0};
        poll(&none, 1, 20);
        const std::size_t now = sent;
        if (now >= flood) return true;
        same = now == last ? same + 1 : 0;
        last = now;
        if (same >= 5) return true;
    }
    return false;
}

// While the door is busy (showing a file to a caller whose line is full,
// sleeping between the page's tones) a client's flood never piles up in
// it: the display takes each key it finds (looking for Ctrl-K), and the
// page, which takes none, is given no more than a keyboard holds, the rest
// waiting in the client's socket. The door's peak memory stays where it
// was however many keys come.
TEST_P(KeyFlood, TheDoorsPeakMemoryStaysFlat)
{
    const FloodCase& c = GetParam();
    ServedCall call;
    call.set_up();
    if (!c.during_page) long_page(call);
    ASSERT_TRUE(call.start());
    if (c.during_page) {
        ASSERT_TRUE(call.to_reason());
        const std::size_t at = call.mark();
        call.door->caller_write("Need help\r");
        ASSERT_TRUE(call.caller_gets("! ", at)) << "the page's first mark";
    } else {
        ASSERT_TRUE(call.at_credits());
    }
    const int fd = attach_test::raw_client(call.socket_path());
    ASSERT_GE(fd, 0);
    ASSERT_EQ(fcntl(fd, F_SETFL, 0), 0); // the sender blocks while the door does not read
    const long before_kb = call.peak_kb();
    ASSERT_GT(before_kb, 0);

    // 0, 01h: an extended key that nothing in the call takes notice of.
    std::string frame;
    std::string pairs;
    for (int i = 0; i < 64; ++i) pairs += std::string("\0\x01", 2);
    proto_put_keys(frame, pairs);
    constexpr std::size_t flood = 16u << 20;
    std::atomic<std::size_t> sent {0};
    auto sender = std::async(std::launch::async, [&] {
        while (sent < flood) {
            const ssize_t n = send(fd, frame.data(), frame.size(), MSG_NOSIGNAL);
            if (n <= 0) return sent.load();
            sent += static_cast<std::size_t>(n);
        }
        return sent.load();
    });
    // What the door sends the client is read, so that it is never a stalled
    // client: the keys alone are the test.
    auto reader = std::async(std::launch::async, [&] {
        char buf[16384];
        while (recv(fd, buf, sizeof buf, 0) > 0) {}
    });
    if (!c.during_page) {
        call.door->caller_write("\r"); // the display begins
        // The caller reads nothing for now: the display stands, its line
        // full, and the door waits for room while the keys come.
        EXPECT_TRUE(flood_held_off_or_taken(sent, flood, rig::deadline_ms()));
        const long held_kb = call.peak_kb();
        EXPECT_LT(held_kb - before_kb, 2048)
            << "peak from " << before_kb << " kB to " << held_kb << " kB while the display stood";
    }
    // The caller's line is read meanwhile, so the call goes on as it would.
    EXPECT_TRUE(call.door->wait_until(
        [&] { return sender.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
        rig::deadline_ms(60000), "the whole flood taken"));
    const long after_kb = call.peak_kb();
    shutdown(fd, SHUT_RDWR);
    reader.get();
    EXPECT_GE(sender.get(), flood);
    EXPECT_LT(after_kb - before_kb, 2048) << "peak from " << before_kb << " kB to " << after_kb << " kB";
    EXPECT_FALSE(call.door->exited());
    close(fd);
}

INSTANTIATE_TEST_SUITE_P(AttachFaults, KeyFlood,
                         ::testing::Values(FloodCase {"during_a_display", false}, FloodCase {"during_the_page_tones", true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace

namespace {

TEST(AttachFaults, ANinthClientIsToldNo)
{
    ServedCall call;
    ASSERT_TRUE(call.start());
    ASSERT_TRUE(call.at_credits());
    std::vector<int> attached;
    for (int i = 0; i < 8; ++i) {
        attached.push_back(attach_test::raw_client(call.socket_path()));
        EXPECT_GE(attached.back(), 0) << "client " << i + 1;
    }
    std::string why;
    const int ninth = host_console_connect(call.socket_path(), why);
    ASSERT_GE(ninth, 0) << why;
    const DoorInput said = first_words(ninth);
    EXPECT_TRUE(said.refused);
    EXPECT_NE(said.why.find("8 consoles attached already"), std::string::npos) << said.why;
    EXPECT_TRUE(attach_test::closed_by_door(ninth, rig::deadline_ms()));
    close(ninth);
    // The sysop learns of it afterwards, from the call log.
    EXPECT_TRUE(rig::wait_file_contains(call.dir.path("corvchat.log"),
                                        "console connection refused: uid " + std::to_string(geteuid()) + " (pid " +
                                            std::to_string(getpid()) + "): this door has 8 consoles attached already",
                                        rig::deadline_ms()))
        << rig::read_file(call.dir.path("corvchat.log"));
    // One goes, and there is room again.
    close(attached.back());
    attached.pop_back();
    EXPECT_TRUE(call.door->wait_until([&] {
        const int fd = attach_test::raw_client(call.socket_path());
        if (fd < 0) return false;
        attached.push_back(fd);
        return true;
    }, rig::deadline_ms(), "room for another client"));
    for (int fd : attached) close(fd);
}

} // namespace
