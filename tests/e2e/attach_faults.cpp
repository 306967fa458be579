// Attached clients never hurt the caller: one stopped while a 1 MiB display
// runs and the caller types is dropped after the stall bound (shortened to
// a second through CORVCHAT_CLIENT_STALL_MS) with the door's memory flat;
// clients that send garbage are closed; 10 MB of keys are read no faster
// than a keyboard gives them, and the caller's line carries none of them.
#include "attach_rig.h"

#include <csignal>
#include <fcntl.h>
#include <future>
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
