// libFuzzer: the built-in driver's byte paths on a pty standing in for the
// serial device of COM1 (a fresh one for every input, so that nothing one
// input left in the pty's settings, queues or flow state meets the next;
// the driver opens its slave by name).
//
// Input: two bytes choose the receive and transmit ring sizes, then a list
// of operations: bytes arriving from the caller, reads, free-room looks,
// hand-overs, sends, purges, drains, carrier and transmitter looks, line
// settings, the handler's work and the line's wait (all waits bounded at
// 0 ms).
//
// The target keeps its own model of the receive ring and sees, after every
// call, how many arrived bytes the driver has taken from the device (the
// pty's input count). Checked after every call: each byte read is the next
// one the model holds (in order, none invented), a byte is dropped only when
// it finds the ring full, the ring's indices and flags agree with the model,
// the free room is right, the carrier is up and the transmitter never held
// or busy on a pty, and after a hand-over (the door says it now waits for
// input), nothing is left in the transmit ring. What the caller gets
// is what the door sent, in order, less what a purge took from the ring;
// at the end, after a drain, all of it and nothing else.
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "comm/uart.h"
#include "host/host.h"

namespace {

constexpr std::uint16_t ring_sizes[8] = {1, 2, 5, 16, 64, 255, 1024, 2048};
constexpr std::size_t most_waiting = 2048; // stays well inside the pty's buffer
constexpr std::int32_t rates[8] = {300, 2400, 9600, 19200, 38400, 57600, 115200, 0};
constexpr char selectors[8] = {'I', 'O', 'B', 'i', 'o', 'b', 'x', 0};
constexpr char parities[4] = {'N', 'E', 'O', 'M'};
const std::string sync_mark("\x00\xffsync\xff\x00", 8);

struct Device {
    int master = -1;
    int slave = -1; // kept open so the pty lives across the driver's opens
    std::string name;
};

Device current;

const Device& device() { return current; }

// The pty of the input before goes, with whatever it still held, and a new
// one takes its place.
void new_device()
{
    if (current.master >= 0) close(current.master);
    if (current.slave >= 0) close(current.slave);
    current = Device {};
    char name[128] = {};
    if (openpty(&current.master, &current.slave, name, nullptr, nullptr) != 0) std::abort();
    current.name = name;
    termios t {};
    tcgetattr(current.slave, &t);
    cfmakeraw(&t);
    tcsetattr(current.slave, TCSANOW, &t);
    fcntl(current.master, F_SETFL, fcntl(current.master, F_GETFL) | O_NONBLOCK);
    host_set_fast_waits(true);
}

int device_waiting()
{
    int n = 0;
    if (ioctl(device().slave, TIOCINQ, &n) != 0) std::abort();
    return n;
}

// The pty hands bytes on in the kernel's own time: wait (by yielding, with
// a deadline) until the device holds exactly `count`.
void wait_device_holds(std::size_t count)
{
    const std::int64_t deadline = host_now_ms() + 2000;
    while (static_cast<std::size_t>(device_waiting()) != count) {
        if (host_now_ms() > deadline) __builtin_trap();
        sched_yield();
    }
}

struct Model {
    std::uint16_t in_size = 0;
    std::deque<std::uint8_t> ring;   // what the receive ring should hold
    std::deque<std::uint8_t> device; // arrived, not yet taken by the driver
    std::string expected;            // what the caller should get, in order
    std::string got;                 // what the caller got
};

Model m;
UartPort& port() { return uart_ports()[0]; }

std::size_t out_count()
{
    const UartPort& p = port();
    if (p.port_status & OUT_FULL) return p.out_size;
    return static_cast<std::size_t>((p.out_write + p.out_size - p.out_read) % p.out_size);
}

void flags_agree(std::uint16_t write, std::uint16_t read, std::uint8_t empty, std::uint8_t full,
                 std::size_t size, std::size_t count)
{
    const std::uint8_t s = port().port_status;
    const bool is_empty = s & empty, is_full = s & full;
    if (is_empty && is_full) __builtin_trap();
    if ((write == read) != (is_empty || is_full)) __builtin_trap();
    if (is_empty != (count == 0) || is_full != (count == size)) __builtin_trap();
}

void read_caller()
{
    char buf[4096];
    for (;;) {
        ssize_t n = read(device().master, buf, sizeof buf);
        if (n <= 0) break;
        const std::size_t from = m.got.size(), len = static_cast<std::size_t>(n);
        m.got.append(buf, len);
        if (m.got.size() > m.expected.size() || m.expected.compare(from, len, m.got, from, len) != 0)
            __builtin_trap();
    }
}

// After every call: what the driver took from the device goes through the
// model's ring, then both must agree.
void observe()
{
    const std::size_t left = static_cast<std::size_t>(device_waiting());
    if (left > m.device.size()) __builtin_trap();
    while (m.device.size() > left) {
        if (m.ring.size() < m.in_size) m.ring.push_back(m.device.front());
        m.device.pop_front();
    }
    const UartPort& p = port();
    const std::size_t in_count =
        (p.port_status & IN_FULL) ? p.in_size : (p.in_write + p.in_size - p.in_read) % p.in_size;
    if (in_count != m.ring.size()) __builtin_trap();
    flags_agree(p.in_write, p.in_read, IN_EMPTY, IN_FULL, p.in_size, m.ring.size());
    flags_agree(p.out_write, p.out_read, OUT_EMPTY, OUT_FULL, p.out_size, out_count());
}

// A purge takes the last bytes sent, the ones still in the ring.
void purge(char selector)
{
    const char s = static_cast<char>(selector & ~0x20);
    const std::size_t queued = out_count();
    uart_purge(1, selector);
    if (s == 'I' || s == 'B') m.ring.clear();
    if (s == 'O' || s == 'B') {
        if (queued > m.expected.size() - m.got.size()) __builtin_trap();
        m.expected.resize(m.expected.size() - queued);
    }
    observe();
}

void read_one()
{
    const bool had = !m.ring.empty();
    const std::uint8_t want = had ? m.ring.front() : 0;
    const std::uint8_t c = uart_read_byte(1);
    if (had) m.ring.pop_front();
    observe();
    if (c != want) __builtin_trap();
}

void look()
{
    const std::uint16_t free_room = uart_input_free(1);
    observe();
    if (free_room != m.in_size - m.ring.size()) __builtin_trap();
}

// The door says it now waits for input: the ring is handed to the device,
// all of it unless the device refused some.
void hand_over()
{
    host_uart_hand_over(1);
    observe();
    if (out_count() != 0 && !port().line.out_blocked) __builtin_trap();
}

void send(std::uint8_t c)
{
    uart_write_byte(1, c);
    m.expected.push_back(static_cast<char>(c));
    observe();
}

void arrive(const std::uint8_t* bytes, std::size_t count)
{
    count = std::min(count, most_waiting - m.device.size());
    if (count == 0) return;
    if (write(device().master, bytes, count) != static_cast<ssize_t>(count)) __builtin_trap();
    m.device.insert(m.device.end(), bytes, bytes + count);
    wait_device_holds(m.device.size());
}

// Everything sent must reach the caller, then the mark written after it.
void caller_gets_everything()
{
    uart_drain(1);
    observe();
    if (out_count() != 0) __builtin_trap();
    if (write(device().slave, sync_mark.data(), sync_mark.size()) != static_cast<ssize_t>(sync_mark.size()))
        std::abort();
    m.expected += sync_mark;
    const std::int64_t deadline = host_now_ms() + 2000;
    while (m.got.size() < m.expected.size()) {
        if (host_now_ms() > deadline) __builtin_trap();
        pollfd p {device().master, POLLIN, 0};
        poll(&p, 1, 10);
        read_caller();
    }
    if (m.got != m.expected) __builtin_trap();
}

void start(std::uint16_t in_size, std::uint16_t out_size)
{
    new_device();
    const Device& d = device();
    uart_driver_init();
    for (UartPort& p : uart_ports()) p.device.clear();
    uart_ports()[0].device = d.name;
    if (!uart_open(1, in_size, out_size)) __builtin_trap();
    m = Model {};
    m.in_size = in_size;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    start(ring_sizes[data[0] % 8], ring_sizes[data[1] % 8]);

    std::size_t i = 2;
    auto next = [&]() -> std::uint8_t { return i < size ? data[i++] : 0; };
    while (i < size) {
        const std::uint8_t op = next();
        switch (op % 12) {
        case 0: {
            const std::size_t n = std::min<std::size_t>(1 + next(), size - i);
            arrive(data + i, n);
            i += n;
            break;
        }
        case 1: read_one(); break;
        case 2:
            for (int n = next(); n >= 0; --n) read_one();
            break;
        case 3:
            if (next() % 4 == 0)
                hand_over();
            else
                look();
            break;
        case 4: {
            const std::size_t n = std::min<std::size_t>(1 + next(), size - i);
            for (std::size_t k = 0; k < n; ++k) send(data[i + k]);
            i += n;
            break;
        }
        case 5: purge(selectors[next() % 8]); break;
        case 6:
            uart_drain(1);
            observe();
            if (out_count() != 0) __builtin_trap();
            break;
        case 7:
            if (!uart_carrier(1)) __builtin_trap();
            observe();
            break;
        case 8:
            uart_interrupt();
            observe();
            if (!m.device.empty()) __builtin_trap(); // the handler takes all there is
            break;
        case 9:
            if (uart_tx_held(1) || uart_tx_busy(1)) __builtin_trap();
            observe();
            break;
        case 10: {
            const std::uint8_t a = next(), b = next();
            const std::size_t queued = out_count();
            uart_set_line(1, rates[a % 8], static_cast<std::uint8_t>(4 + a / 8 % 6), parities[b % 4],
                          static_cast<std::uint8_t>(1 + b / 4 % 3));
            // The new settings purge both rings.
            m.ring.clear();
            if (queued > m.expected.size() - m.got.size()) __builtin_trap();
            m.expected.resize(m.expected.size() - queued);
            observe();
            break;
        }
        case 11:
            uart_wait(1, 0);
            observe();
            break;
        }
        read_caller();
    }
    caller_gets_everything();
    uart_close(1);
    return 0;
}
