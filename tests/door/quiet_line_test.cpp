// The caller's line on a socket, counted instead of timed: a key wait that
// gets no key wakes only when it has something to do (the inactivity
// warning, the end), and a big display goes out in a few big writes.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <string>
#include <thread>

#include "comm/comm.h"
#include "door_fixture.h"
#include "host/caller_line.h"

namespace {

struct Ended {
    int code;
};

[[noreturn]] void throw_end(int code) { throw Ended {code}; }

int waits = 0;
void count_wait() { ++waits; }

std::size_t writes = 0;
void count_write(std::size_t) { ++writes; }

class QuietLine : public DoorTest {
protected:
    int caller = -1;
    std::string path;
    std::thread reader;
    std::atomic<bool> reading {false};
    std::atomic<std::size_t> got {0};

    void SetUp() override
    {
        DoorTest::SetUp();
        door.status_line_on = false;
        waits = 0;
        writes = 0;
        line.close();
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        caller = sv[0];
        comm_init();
        comm_use_fossil();
        comm_set_line_options({}, false, sv[1]);
        comm_open(1);
        ASSERT_TRUE(comm_layer().comm_open_ok);
        host_set_exit_hook(throw_end);
    }
    void TearDown() override
    {
        host_set_idle_hook(nullptr);
        host_set_line_moved_hook(nullptr);
        host_set_fast_key_waits(false);
        host_set_exit_hook(nullptr);
        reading = false;
        if (reader.joinable()) reader.join();
        comm_close(1);
        comm_set_line_options({}, false, -1);
        host_connection_configure({});
        close(caller);
        if (!path.empty()) unlink(path.c_str());
        DoorTest::TearDown();
    }

    // The caller reads all the time, as a terminal does.
    void read_all_the_time()
    {
        reading = true;
        const int fd = caller;
        reader = std::thread([this, fd] {
            char buf[65536];
            while (reading) {
                pollfd p {fd, POLLIN, 0};
                if (poll(&p, 1, 10) <= 0) continue;
                const ssize_t n = read(fd, buf, sizeof buf);
                if (n > 0) got += static_cast<std::size_t>(n);
            }
        });
    }
};

// Five minutes without a key, in virtual time: a wait for the warning, one
// for the end, and the few around them; a wait that woke on a tick would
// make thousands.
TEST_F(QuietLine, AKeyWaitWakesOnlyForTheWarningAndTheEnd)
{
    door.inactivity_seconds = 300;
    host_set_fast_key_waits(true);
    host_set_idle_hook(count_wait);
    const std::int64_t began = host_now_ms();
    std::uint8_t c = 0;
    int code = -1;
    try {
        door_get_key(c);
    } catch (const Ended& e) {
        code = e.code;
    }
    EXPECT_EQ(code, 0) << "the inactivity limit ends the call";
    EXPECT_GE(host_now_ms() - began, 300000);
    EXPECT_LE(waits, 10);
}

// 1 MiB of plain text over a socket whose reader keeps up: the connection
// hands it on in pieces of up to 64 KiB, not in thousands of small ones.
TEST_F(QuietLine, ABigDisplayGoesOutInFewWrites)
{
    std::string text;
    while (text.size() < (1u << 20)) text += "a line of a big display, shown to the caller\r\n";
    char tmpl[] = "/tmp/corv_quiet_line_XXXXXX.txt";
    const int fd = mkstemps(tmpl, 4);
    ASSERT_GE(fd, 0);
    close(fd);
    path = tmpl;
    std::ofstream(path, std::ios::binary) << text;
    read_all_the_time();
    host_set_line_moved_hook(count_write);

    door_display_file(Text(path));
    comm_flush_output();
    host_set_line_moved_hook(nullptr);

    // Partial writes to a reader that lags add a few; 4 KiB pieces would
    // be 256.
    constexpr std::size_t big_piece = 64 * 1024;
    const std::size_t whole_pieces = text.size() / big_piece;
    EXPECT_LE(writes, 4 * whole_pieces) << "writes for 1 MiB";
}

} // namespace
