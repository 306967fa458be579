// libFuzzer: the FOSSIL back end's byte paths, through host_int14, on a
// socket handed over as /H<n> would hand it (a socketpair made once; the
// target holds the caller's end).
//
// Input: a list of operations: bytes arriving from the caller, receives
// (03h then 02h, as fossil_receive_char asks), looks (03h), sends byte by
// byte (01h) and as a run, purges of either buffer, drains, the carrier,
// the line speed, the hand-over and the host's wait (bounded at 0 ms).
//
// The socket tells how many arrived bytes the connection has not read yet,
// so the target knows what its receive buffer holds. Checked after every
// call: each byte received is the next one that arrived (in order, none
// invented, none lost but what a purge of the input took from the buffer),
// data is ready exactly when the buffer holds a byte, the buffer stays
// within its size, the carrier is up, and after a hand-over (the door says
// it now waits for input), everything sent has reached the caller. What the caller
// gets is what the door sent, in order, less what a purge of the output
// took; after a drain, all of it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "comm/fossil.h"
#include "host/connection.h"
#include "host/host.h"

namespace {

constexpr std::size_t in_capacity = 4096; // the connection's receive buffer
constexpr std::int32_t rates[8] = {300, 1200, 2400, 9600, 19200, 38400, 57600, 115200};

struct Line {
    int door = -1;   // handed to the connection
    int caller = -1; // the target's end
};

const Line& line()
{
    static const Line l = [] {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) std::abort();
        host_set_fast_waits(true);
        return Line {sv[0], sv[1]};
    }();
    return l;
}

struct Model {
    std::string arrived;       // every byte the caller sent
    std::size_t taken = 0;     // of those, received or purged
    std::string expected;      // what the caller should get, in order
    std::string got;           // what the caller got
};

Model m;

std::size_t unread_by_door()
{
    int n = 0;
    if (ioctl(line().door, FIONREAD, &n) != 0) std::abort();
    return static_cast<std::size_t>(n);
}

void read_caller()
{
    char buf[4096];
    for (;;) {
        ssize_t n = recv(line().caller, buf, sizeof buf, MSG_DONTWAIT);
        if (n <= 0) break;
        const std::size_t from = m.got.size(), len = static_cast<std::size_t>(n);
        m.got.append(buf, len);
        if (m.got.size() > m.expected.size() || m.expected.compare(from, len, m.got, from, len) != 0)
            __builtin_trap();
    }
}

// What the connection has read from the socket and not yet handed over.
std::size_t after_call()
{
    const std::size_t unread = unread_by_door();
    if (unread + m.taken > m.arrived.size()) __builtin_trap();
    const std::size_t buffered = m.arrived.size() - unread - m.taken;
    if (buffered > in_capacity) __builtin_trap();
    read_caller();
    return buffered;
}

void look(bool ready)
{
    if (ready != (after_call() > 0)) __builtin_trap();
}

// The model's half of fossil_receive_char; after_call follows.
void receive_one()
{
    std::uint8_t c = 0xAA;
    const bool took = fossil_receive_char(c);
    if (took) {
        if (m.taken >= m.arrived.size() || c != static_cast<std::uint8_t>(m.arrived[m.taken])) __builtin_trap();
        ++m.taken;
    } else if (c != 0) {
        __builtin_trap();
    }
}

void sent(const std::uint8_t* bytes, std::size_t count)
{
    m.expected.append(reinterpret_cast<const char*>(bytes), count);
}

void start()
{
    const Line& l = line();
    char buf[4096];
    while (recv(l.caller, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
    while (recv(l.door, buf, sizeof buf, MSG_DONTWAIT) > 0) {
    }
    ConnectionOptions options;
    options.handle = l.door;
    host_connection_configure(options);
    fossil_back_end().fossil_port = 0;
    m = Model {};
    if (!fossil_init()) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    start();
    std::size_t i = 0;
    auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        const std::uint8_t op = next();
        switch (op % 11) {
        case 0: {
            const std::size_t n = std::min<std::size_t>(1 + next(), size - i);
            // A socket the door leaves unread holds the caller back.
            const ssize_t went = send(line().caller, data + i, n, MSG_DONTWAIT);
            if (went > 0) m.arrived.append(reinterpret_cast<const char*>(data + i), static_cast<std::size_t>(went));
            i += n;
            break;
        }
        case 1: receive_one(); break;
        case 2:
            for (int n = next(); n >= 0; --n) receive_one();
            break;
        case 3: look(fossil_char_ready()); continue;
        case 4: {
            const std::size_t n = std::min<std::size_t>(1 + next(), size - i);
            for (std::size_t k = 0; k < n; ++k) {
                fossil_send_char(data[i + k]);
                sent(data + i + k, 1);
            }
            i += n;
            break;
        }
        case 5: {
            const std::size_t n = std::min<std::size_t>(next(), size - i);
            fossil_send_run(data + i, n);
            sent(data + i, n);
            i += n;
            break;
        }
        case 6:
            // What already went is the caller's; the rest is gone.
            read_caller();
            fossil_purge_output();
            m.expected.resize(m.got.size());
            break;
        case 7:
            // The buffer is empty now; what is still in the socket stays.
            fossil_purge_input();
            m.taken = m.arrived.size() - unread_by_door();
            break;
        case 8:
            fossil_flush_output();
            read_caller();
            if (m.got.size() != m.expected.size()) __builtin_trap();
            break;
        case 9:
            if (!fossil_carrier()) __builtin_trap();
            break;
        case 10:
            switch (next() % 3) {
            case 0: fossil_set_baud(rates[next() % 8]); break;
            case 1: host_wait(0); break;
            default:
                // A socket takes it all at once: nothing is left for the wait.
                host_connection_hand_over(fossil_dx());
                read_caller();
                if (m.got.size() != m.expected.size()) __builtin_trap();
                break;
            }
            break;
        }
        after_call();
    }
    fossil_flush_output();
    read_caller();
    if (m.got.size() != m.expected.size()) __builtin_trap();
    return 0;
}
