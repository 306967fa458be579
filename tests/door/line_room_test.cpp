// The line's room on the real back ends: a run of as many characters as
// door_line_room offers goes out without waiting for the line, whatever the
// caller's character set, even when the line takes nothing at all. For a
// UTF-8 caller every character may become a three-byte glyph. A run that
// had to wait would keep a display from looking at the keys for as long.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <string>

#include "comm/comm.h"
#include "comm/uart.h"
#include "door_fixture.h"
#include "host/connection.h"
#include "host/cp437.h"

namespace {

enum class Line { socket, device_pty };

struct RoomCase {
    const char* name;
    Line line;
    Charset charset;
};

// The test's state, reached from the wait's hook (a plain function).
struct Reader {
    int caller_fd = -1;
    bool waited = false;
    std::string got;
};
Reader reader;

// Everything the caller's side holds now.
void read_all()
{
    char buf[65536];
    for (;;) {
        const ssize_t n = read(reader.caller_fd, buf, sizeof buf);
        if (n <= 0) return;
        reader.got.append(buf, static_cast<std::size_t>(n));
    }
}

// The door waits for the line: noted, and the caller reads, so it goes on.
void on_wait()
{
    reader.waited = true;
    read_all();
}

// Fills a descriptor's way to the caller until it takes no more.
void fill(int fd)
{
    const std::string block(4096, 'f');
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    while (write(fd, block.data(), block.size()) > 0) {
    }
}

class LineRoom : public DoorTest, public ::testing::WithParamInterface<RoomCase> {
protected:
    int caller = -1;
    int door_fd = -1;

    void SetUp() override
    {
        DoorTest::SetUp();
        reader = Reader {};
    }
    void TearDown() override
    {
        host_set_idle_hook(nullptr);
        comm_close(1);
        if (GetParam().line == Line::socket) {
            comm_set_line_options({}, false, -1);
            host_connection_configure({});
        } else {
            uart_close_all();
            for (UartPort& p : uart_ports()) p.device.clear();
        }
        if (caller >= 0) close(caller);
        if (door_fd >= 0) close(door_fd);
        DoorTest::TearDown();
    }

    // The line, opened with nothing queued, and then made to take nothing:
    // the way to the caller is full.
    void open_full_line()
    {
        line.close();
        if (GetParam().line == Line::socket) {
            int sv[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
            caller = sv[0];
            door_fd = sv[1];
            comm_init();
            comm_use_fossil();
            comm_set_line_options({}, false, door_fd);
            comm_open(1);
        } else {
            char name[128] = {};
            ASSERT_EQ(openpty(&caller, &door_fd, name, nullptr, nullptr), 0);
            uart_driver_init();
            for (UartPort& p : uart_ports()) p.device.clear();
            comm_init();
            comm_use_internal();
            std::array<Text, 4> devices;
            devices[0] = Text(std::string(name));
            comm_set_line_options(devices, false, -1);
            comm_open(1);
            comm_set_baud(38400);
        }
        ASSERT_TRUE(comm_layer().comm_open_ok);
        fcntl(caller, F_SETFL, fcntl(caller, F_GETFL) | O_NONBLOCK);
        reader.caller_fd = caller;
        // The test's own open file of the door's end. A pty's line discipline
        // moves what was written on in its own time and so makes room again
        // after a full write: filled until a short look finds no room.
        pollfd p {door_fd, POLLOUT, 0};
        int rounds = 0;
        do fill(door_fd);
        while (poll(&p, 1, 20) != 0 && ++rounds < 100);
        ASSERT_EQ(poll(&p, 1, 0), 0) << "the line takes nothing";
    }
};

TEST_P(LineRoom, ARunAsLongAsTheRoomNeverWaitsForTheLine)
{
    const RoomCase& c = GetParam();
    door.charset = c.charset;
    open_full_line();
    // A full block; for a UTF-8 caller its glyph takes three bytes, the most
    // any character takes.
    constexpr std::uint8_t block = 0xDB;
    ASSERT_EQ(cp437_utf8(block).size(), 3u);

    const std::size_t room = door_line_room();
    ASSERT_GT(room, 0u) << "an empty buffer has room";
    host_set_idle_hook(on_wait);
    door_write_run(std::string(room, static_cast<char>(block)));
    EXPECT_FALSE(reader.waited) << room << " characters were offered, and the run waited for the line";
    EXPECT_EQ(door_line_room(), 0u) << "the run used the room it was offered";

    // All of it reaches the caller once the line takes bytes again.
    comm_flush_output();
    read_all();
    std::string expected;
    for (std::size_t i = 0; i < room; ++i)
        expected += c.charset == Charset::utf8 ? std::string(cp437_utf8(block)) : std::string(1, static_cast<char>(block));
    ASSERT_GE(reader.got.size(), expected.size());
    EXPECT_EQ(reader.got.substr(reader.got.size() - expected.size()), expected);
}

const RoomCase room_cases[] = {
    {"SocketCp437", Line::socket, Charset::cp437},
    {"SocketUtf8", Line::socket, Charset::utf8},
    {"DevicePtyCp437", Line::device_pty, Charset::cp437},
    {"DevicePtyUtf8", Line::device_pty, Charset::utf8},
};

void PrintTo(const RoomCase& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(Charsets, LineRoom, ::testing::ValuesIn(room_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
