// Keys planted in a display file at chosen moments: when the caller's line
// has moved a given number of bytes, a Ctrl-K, a Ctrl-C, or a Ctrl-S and
// then a key comes from the caller (on the line) or from the sysop's
// keyboard, on the inherited connection (a socket as /H<n>) and on the
// built-in driver (a pty as DEVICE1). Bursts too: keys that come together
// (the caller's in one write, the sysop's in one push, or both at once), as
// a paste, key repeat or a telnet client that batches keys sends them. The
// text must stop or pause at the very character whose look finds the key:
// - a sysop's key is in the queue at once, so the look before the next
//   character finds it: the text stops where the line stood when the key
//   was pushed;
// - a caller's key is taken by the line's next service, which hands on what
//   is queued as well; the look after that service finds it. The text stops
//   where the line stood at the key, or at the next move of the line;
// - keys of one burst are judged one per character, in order, as when they
//   come one by one: a key then Ctrl-K stops the text one character after
//   where the Ctrl-K alone would have; a sysop's key in the same burst as
//   a caller's is the one taken first.
// The sysop's screen shows exactly the text up to that character. What
// reached the caller is the text up to it as well (then the stop's line
// end): all of it on the socket, which the connection's service empties;
// on the device, what the driver had handed to it, since a stop purges
// what is still in the ring (and so on the socket too for the character
// shown between the keys of a burst).
#include <ostream>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "comm/comm.h"
#include "comm/uart.h"
#include "console/ansi_local.h"
#include "door_fixture.h"
#include "host/connection.h"
#include "host/caller_line.h"
#include "rig/art.h"

namespace {

constexpr std::uint8_t ctrl_c = 3, ctrl_k = 11, ctrl_s = 19;

enum class Line { socket, device_pty };
enum class From { caller, sysop };
enum class Outcome { stops, pauses, runs_on };

struct Press {
    From from;
    std::uint8_t key;
};

struct PlantCase {
    Line line;
    const char* name;
    std::vector<Press> keys; // planted together: the caller's in one write, the sysop's in one push
    Outcome outcome;
    // Characters shown after the look that takes the burst's first key,
    // before the stop or the pause.
    std::size_t later;
};

std::string screen()
{
    return console_dump_text() + console_dump_attrs() + std::to_string(console_where_x()) + "," +
           std::to_string(console_where_y());
}

void fresh_console()
{
    console_reset();
    console_window(1, 1, 80, 24);
    ansi_local_power_on();
}

// The sysop's screen after the local ANSI interpreter showed `text`.
std::string rendered(const std::string& text, bool stopped)
{
    fresh_console();
    ansi_local_text(text);
    if (stopped) ansi_local_text("\r\n");
    return screen();
}

// The test's state, reached from the host's hooks (plain functions).
struct Plant {
    std::size_t at = 0;            // plant when the line has moved this much
    const PlantCase* keys = nullptr;
    int caller_fd = -1;            // where the caller types
    int door_in_fd = -1;           // where the door reads it (waited for)
    bool device = false;           // the built-in driver's ring holds the rest
    std::size_t moved = 0;         // bytes the line has moved so far
    std::size_t written = 0;       // characters the door had written then
    bool planted = false;
    std::size_t planted_at = 0;    // `written` when the key was planted
    std::size_t planted_moved = 0; // `moved` then
    std::vector<std::size_t> after; // `written` at each later move
    bool paused = false;           // the pause was seen and the resume key given
    std::string pause_screen;
    std::size_t pause_moved = 0;
};
Plant plant;

// The caller's keys in one write, then the sysop's in one push: the door's
// next wake finds them all.
void type(const std::vector<Press>& keys)
{
    std::string caller_keys, sysop_keys;
    for (const Press& k : keys) (k.from == From::caller ? caller_keys : sysop_keys) += static_cast<char>(k.key);
    if (!caller_keys.empty()) {
        ASSERT_EQ(write(plant.caller_fd, caller_keys.data(), caller_keys.size()),
                  static_cast<ssize_t>(caller_keys.size()));
        // A pty hands the bytes on in the kernel's own time: the door's side
        // has them before the test goes on, so the door's next service reads
        // them, all in one read.
        pollfd p {plant.door_in_fd, POLLIN, 0};
        poll(&p, 1, 2000);
    }
    if (!sysop_keys.empty()) host_push_keys(sysop_keys);
}

void plant_now()
{
    plant.planted = true;
    plant.planted_at = plant.written;
    plant.planted_moved = plant.moved;
    type(plant.keys->keys);
}

// Bytes in the built-in driver's transmit ring.
std::size_t ring_queued()
{
    const UartPort& p = uart_ports()[0];
    if (p.port_status & OUT_FULL) return p.out_size;
    return static_cast<std::size_t>((p.out_write + p.out_size - p.out_read) % p.out_size);
}

// Bytes in the connection's buffer (COM1 is the FOSSIL's port 0).
std::size_t connection_queued() { return host_stream_out_capacity - host_connection_room(0); }

void on_moved(std::size_t count)
{
    // Both back ends count the move off their buffer after the write
    // returns, so what they hold now still includes it. A socket may take
    // less than the connection's whole buffer when its reader lags.
    plant.written = plant.moved + (plant.device ? ring_queued() : connection_queued());
    plant.moved += count;
    if (plant.planted)
        plant.after.push_back(plant.written);
    else if (plant.moved >= plant.at)
        plant_now();
}

// At the door's waits: once a pause waits for its key (the key wait's first
// time slice), the screen is taken and the resume key given, from the side
// that planted the burst.
void on_wait()
{
    if (!plant.planted || plant.paused || door.idle_count < 99) return;
    plant.paused = true;
    plant.pause_screen = screen();
    plant.pause_moved = plant.moved;
    type({{plant.keys->keys.front().from, 'a'}});
}

class KeyPlant : public DoorTest, public ::testing::WithParamInterface<PlantCase> {
protected:
    std::string text;
    std::string path;
    int caller = -1;
    int door_fd = -1;
    std::string slave_name;
    std::thread reader;
    std::atomic<bool> reading {false};
    std::mutex got_lock;
    std::string got;

    void SetUp() override
    {
        DoorTest::SetUp();
        door.status_line_on = false;
        door.graphics_mode = GraphicsMode::ansi;
        // Art of about 20 KB, with no Ctrl-Z in it (the text's end); on a
        // socket five of the connection's bigger buffers.
        text.clear();
        got.clear();
        const std::size_t art_size = GetParam().line == Line::socket ? 336000 : 21000;
        for (char c : rig::generated_art(art_size, 7))
            if (c != 0x1A) text.push_back(c);
        char tmpl[] = "/tmp/corv_key_plant_XXXXXX.ans";
        int fd = mkstemps(tmpl, 4);
        ASSERT_GE(fd, 0);
        close(fd);
        path = tmpl;
        std::ofstream(path, std::ios::binary) << text;
        plant = Plant {};
    }
    void TearDown() override
    {
        host_set_line_moved_hook(nullptr);
        host_set_idle_hook(nullptr);
        comm_close(1);
        if (GetParam().line == Line::socket) {
            comm_set_line_options({}, false, -1);
            host_connection_configure({});
        } else {
            uart_close_all();
            for (UartPort& p : uart_ports()) p.device.clear();
        }
        reading = false;
        if (reader.joinable()) reader.join();
        if (caller >= 0) close(caller);
        if (door_fd >= 0) close(door_fd);
        caller = door_fd = -1;
        unlink(path.c_str());
        host_key_flush();
        DoorTest::TearDown();
    }

    void open_line()
    {
        line.close();
        if (GetParam().line == Line::socket) {
            int sv[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
            caller = sv[0];
            door_fd = sv[1];
            // The socket takes every write whole, as one with a reader that
            // keeps up does: its kernel buffer holds the whole text.
            const int big = 4 << 20;
            setsockopt(door_fd, SOL_SOCKET, SO_SNDBUF, &big, sizeof big);
            setsockopt(caller, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
            comm_init();
            comm_use_fossil();
            comm_set_line_options({}, false, door_fd);
            comm_open(1);
            plant.door_in_fd = door_fd;
        } else {
            char name[128] = {};
            ASSERT_EQ(openpty(&caller, &door_fd, name, nullptr, nullptr), 0);
            slave_name = name;
            uart_driver_init();
            for (UartPort& p : uart_ports()) p.device.clear();
            comm_init();
            comm_use_internal();
            std::array<Text, 4> devices;
            devices[0] = Text(slave_name);
            comm_set_line_options(devices, false, -1);
            comm_open(1);
            comm_set_baud(38400);
            plant.door_in_fd = uart_ports()[0].line.in_fd;
        }
        ASSERT_TRUE(comm_layer().comm_open_ok);
        plant.caller_fd = caller;
        // The caller reads all the time, as a terminal does: the door never
        // waits long for room.
        const int fd = caller;
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        reading = true;
        reader = std::thread([this, fd] {
            char buf[65536];
            while (reading) {
                pollfd p {fd, POLLIN, 0};
                if (poll(&p, 1, 10) <= 0) continue;
                ssize_t n = read(fd, buf, sizeof buf);
                if (n > 0) {
                    std::lock_guard<std::mutex> g(got_lock);
                    got.append(buf, static_cast<std::size_t>(n));
                }
            }
        });
    }

    // Everything the door sent: a marker the text does not hold is sent
    // after it, and what came before the marker is the answer.
    std::string caller_got()
    {
        const std::string marker = "\x1d" "end of the test's text" "\x1d";
        door_send_remote(Text(marker));
        comm_flush_output();
        const std::int64_t deadline = host_now_ms() + 10000;
        for (;;) {
            {
                std::lock_guard<std::mutex> g(got_lock);
                const std::size_t at = got.find(marker);
                if (at != std::string::npos) return got.substr(0, at);
                if (host_now_ms() > deadline) return got;
            }
            pollfd none {-1, 0, 0};
            poll(&none, 1, 1); // the reader thread takes the rest
        }
    }

    // Where the rule lets the text stop: where the line stood at the key,
    // or (the caller's keys alone, taken by the next service) at the next
    // move; a burst's later keys each one character on.
    std::vector<std::size_t> allowed() const
    {
        const PlantCase& c = *plant.keys;
        const bool sysop = std::any_of(c.keys.begin(), c.keys.end(), [](const Press& k) { return k.from == From::sysop; });
        std::vector<std::size_t> at {plant.planted_at + c.later};
        if (!sysop && !plant.after.empty()) at.push_back(plant.after.front() + c.later);
        return at;
    }
};

std::string allowed_text(const std::vector<std::size_t>& at)
{
    std::string s;
    for (std::size_t a : at) s += std::to_string(a) + " ";
    return s;
}

// Offsets: the very start, the first bytes, both sides of the built-in
// driver's ring (2048) and of the connection's buffer (4096), the middle,
// and late in the text, as late as a service of the line still follows
// while the text goes out (the last buffer's worth is handed on after the
// display: a caller's key that comes then is read by the next key wait).
constexpr std::size_t offsets[] = {0, 1, 100, 2047, 2049, 4095, 4097, 8000, 11000, 12500};
// And on a socket, whose connection hands the line up to 64 KiB a write:
// both sides of that buffer and its second, and late in the text.
// The last leaves two buffers behind it, as 12500 does on the others.
constexpr std::size_t socket_offsets[] = {65535, 65537, 131071, 131073, 180000};

TEST_P(KeyPlant, TextStopsOrPausesAtTheCharacterWhoseLookFindsTheKey)
{
    const PlantCase& c = GetParam();
    std::vector<std::size_t> all(std::begin(offsets), std::end(offsets));
    if (c.line == Line::socket) all.insert(all.end(), std::begin(socket_offsets), std::end(socket_offsets));
    for (std::size_t at : all) {
        SCOPED_TRACE("planted at " + std::to_string(at));
        TearDown();
        SetUp();
        open_line();
        plant.at = at;
        plant.keys = &c;
        plant.device = c.line == Line::device_pty;
        host_set_line_moved_hook(on_moved);
        host_set_idle_hook(on_wait);
        if (at == 0) plant_now();
        fresh_console();

        door_display_file(Text(path));
        ASSERT_TRUE(plant.planted) << "the keys were planted while the text went out";
        ASSERT_LT(plant.planted_at, text.size());
        const std::string final_screen = screen();
        const std::vector<std::size_t> at_rule = allowed();

        if (c.outcome != Outcome::stops) {
            const std::string received = caller_got();
            EXPECT_EQ(received.compare(0, text.size(), text), 0) << "the whole text";
            EXPECT_LE(received.size(), text.size() + 8) << "and at most the normal colour after it";
            if (c.outcome == Outcome::runs_on) {
                EXPECT_FALSE(plant.paused) << "the key behind the Ctrl-S resumed at once";
                EXPECT_EQ(final_screen, rendered(text, false));
                continue;
            }
            ASSERT_TRUE(plant.paused) << "the text paused";
            bool matched = false;
            for (std::size_t k : at_rule) {
                if (rendered(text.substr(0, k), false) != plant.pause_screen) continue;
                matched = true;
                if (c.line == Line::socket)
                    EXPECT_EQ(plant.pause_moved, k) << "all the text before the pause reached the caller";
                else
                    EXPECT_LE(plant.pause_moved, k);
            }
            EXPECT_TRUE(matched) << "the sysop's screen paused at none of " << allowed_text(at_rule);
            continue;
        }

        const std::string received = caller_got();
        ASSERT_GE(received.size(), 2u);
        EXPECT_EQ(received.substr(received.size() - 2), "\r\n") << "an empty line follows the stop";
        const std::size_t sent = received.size() - 2;
        EXPECT_EQ(text.compare(0, sent, received, 0, sent), 0) << "what went out is the file's start";
        std::size_t stop = text.size() + 1;
        for (std::size_t k : at_rule)
            if (final_screen == rendered(text.substr(0, k), true)) stop = k;
        ASSERT_LE(stop, text.size()) << "the sysop's screen stopped at none of " << allowed_text(at_rule)
                                     << "(the caller got " << sent << ")";
        if (c.line == Line::socket && c.later == 0) {
            EXPECT_EQ(sent, stop) << "the caller got the text up to the stop";
        } else {
            EXPECT_LE(sent, stop);
            EXPECT_GE(sent, plant.planted_moved) << "what the line had taken reached the caller";
        }
    }
}

// Each burst on both lines.
struct Burst {
    const char* name;
    std::vector<Press> keys;
    Outcome outcome;
    std::size_t later;
};

const Burst bursts[] = {
    {"CallerCtrlK", {{From::caller, ctrl_k}}, Outcome::stops, 0},
    {"SysopCtrlK", {{From::sysop, ctrl_k}}, Outcome::stops, 0},
    {"CallerCtrlC", {{From::caller, ctrl_c}}, Outcome::stops, 0},
    {"SysopCtrlC", {{From::sysop, ctrl_c}}, Outcome::stops, 0},
    {"CallerCtrlS", {{From::caller, ctrl_s}}, Outcome::pauses, 0},
    {"SysopCtrlS", {{From::sysop, ctrl_s}}, Outcome::pauses, 0},
    // A key and a stop in one read: the stop is judged at the next character.
    {"CallerKeyThenCtrlK", {{From::caller, 'a'}, {From::caller, ctrl_k}}, Outcome::stops, 1},
    {"CallerKeyThenCtrlC", {{From::caller, 'a'}, {From::caller, ctrl_c}}, Outcome::stops, 1},
    {"SysopKeyThenCtrlK", {{From::sysop, 'a'}, {From::sysop, ctrl_k}}, Outcome::stops, 1},
    // The resume key came with the pause: the text goes on at once.
    {"CallerCtrlSThenKey", {{From::caller, ctrl_s}, {From::caller, 'a'}}, Outcome::runs_on, 0},
    // The second Ctrl-S keeps the pause: the next character waits for a key.
    {"CallerTwoCtrlS", {{From::caller, ctrl_s}, {From::caller, ctrl_s}}, Outcome::pauses, 1},
    // Both sides in one wake: the sysop's key is taken first.
    {"CallerKeyAndSysopCtrlK", {{From::caller, 'a'}, {From::sysop, ctrl_k}}, Outcome::stops, 0},
};

std::vector<PlantCase> all_cases()
{
    std::vector<PlantCase> cases;
    for (Line line : {Line::socket, Line::device_pty})
        for (const Burst& b : bursts) cases.push_back({line, b.name, b.keys, b.outcome, b.later});
    return cases;
}

std::string plant_name(const PlantCase& c)
{
    return std::string(c.line == Line::socket ? "Socket" : "DevicePty") + c.name;
}

std::string case_name(const ::testing::TestParamInfo<PlantCase>& info) { return plant_name(info.param); }
void PrintTo(const PlantCase& c, std::ostream* os) { *os << plant_name(c); }

INSTANTIATE_TEST_SUITE_P(Keys, KeyPlant, ::testing::ValuesIn(all_cases()), case_name);

} // namespace
