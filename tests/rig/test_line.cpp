/*
 * Gives a test a caller's line within its own process: a socketpair with one end handed to the
 * comm layer and the other read and written by the test. open() also registers an idle hook, which
 * collects the door's output before running the test's act for that wait. The hook finds its line
 * through one file-wide pointer, so the line opened last receives the waits.
 */
#include "rig/test_line.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include "comm/comm.h"
#include "host/connection.h"
#include "host/host.h"

// The line whose caller's end the waits read (a plain function is all the
// idle hook takes).
namespace {

TestLine* waiting_line = nullptr;

void at_each_wait()
{
    if (waiting_line) waiting_line->waited();
}

} // namespace

void TestLine::waited()
{
    collect();
    ++waits;
    // Lets type() tell that the act is calling it: it then only sends, without comm_make_room().
    in_wait = true;
    if (at_wait) at_wait(waits);
    in_wait = false;
}

TestLine* TestLine::current() { return waiting_line; }

void TestLine::open()
{
    close();
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
    caller = sv[0];
    door_end = sv[1];
    // With a full socket buffer, type() fails its assertion instead of blocking the test.
    fcntl(caller, F_SETFL, fcntl(caller, F_GETFL) | O_NONBLOCK);
    comm_init();
    comm_use_fossil();
    comm_layer().fossil_no_init = false;
    comm_set_line_options({}, false, door_end);
    comm_open(1);
    // A failure returns before the hook is set, but both ends are stored, so close() still
    // releases them.
    ASSERT_TRUE(comm_layer().comm_open_ok);
    waiting_line = this;
    host_set_idle_hook(at_each_wait);
}

void TestLine::close()
{
    // Closing a line that is not the registered one leaves the other's hook alone.
    if (waiting_line == this) {
        host_set_idle_hook(nullptr);
        waiting_line = nullptr;
    }
    if (door_end >= 0) {
        comm_close(1);
        comm_set_line_options({}, false, -1);
        host_connection_configure({});
        ::close(door_end);
        door_end = -1;
    }
    if (caller >= 0) ::close(caller);
    caller = -1;
    got.clear();
    // Tested before at_wait is cleared, since it shows that act_at_waits() changed the host's key
    // waits.
    if (at_wait) {
        host_set_fast_key_waits(false);
        host_set_fast_key_wait_step(0);
    }
    at_wait = nullptr;
    waits = 0;
}

void TestLine::collect()
{
    if (caller < 0) return;
    char buf[65536];
    for (;;) {
        const ssize_t n = recv(caller, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
}

void TestLine::act_at_waits(void (*act)(int wait))
{
    at_wait = act;
    host_set_fast_key_waits(true);
    host_set_fast_key_wait_step(100);
}

std::string& TestLine::sent()
{
    if (door_end >= 0) comm_hand_over();
    collect();
    return got;
}

void TestLine::type(std::string_view bytes)
{
    if (caller < 0 || bytes.empty()) return;
    ASSERT_EQ(send(caller, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    if (!in_wait) comm_make_room();
}

std::string TestLine::unread()
{
    std::string left;
    if (door_end < 0) return left;
    comm_make_room();
    while (comm_carrier() && comm_char_ready()) {
        std::uint8_t c = 0;
        comm_receive_char(c);
        left += static_cast<char>(c);
    }
    return left;
}

void TestLine::hang_up()
{
    // Output still in the socket would be lost once this end closes.
    collect();
    if (caller >= 0) ::close(caller);
    caller = -1;
    if (door_end >= 0) comm_make_room();
}
