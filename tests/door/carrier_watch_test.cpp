// A serial port's carrier on both real back ends, in a door of its own (a
// child process): where the driver reports a change of DCD, a key wait
// sleeps with no timer until the carrier drops and then ends as a dropped
// carrier ends a call; where the driver refuses (a socket's or a pty's), the
// once-a-second look still ends it. The port's modem lines and the driver's
// wait are the host's test seams, fed from pipes the test holds.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>

#include "comm/comm.h"
#include "comm/uart.h"
#include "door_fixture.h"
#include "host/carrier_watch.h"
#include "host/serial_device.h"
#include "rig/rig.h"

namespace {

// The door's ends of the test's pipes: DCD is on until the test closes the
// carrier pipe; the stand-in for the driver's wait reads one byte from the
// changes pipe per change.
int carrier_in = -1;
int changes_in = -1;

ModemLines port_lines(int)
{
    pollfd p {carrier_in, POLLIN, 0};
    const bool dropped = poll(&p, 1, 0) == 1;
    return {true, !dropped, true};
}

// Blocks as the driver's wait does: a read, which a signal with SA_RESTART
// would restart, so a stop that relied on it would never end the thread.
int change_reported(int)
{
    char b = 0;
    const ssize_t n = read(changes_in, &b, 1);
    if (n == 1) return 0;
    if (n == 0) errno = EIO;
    return -1;
}

enum class BackEnd { fossil_socket, builtin_pty };

struct Case {
    const char* name;
    BackEnd back_end;
    bool driver_reports; // the stand-in wait; else the real one, which refuses
};

constexpr Case cases[] = {
    {"FossilSocketDriverReports", BackEnd::fossil_socket, true},
    {"BuiltinPtyDriverReports", BackEnd::builtin_pty, true},
    {"FossilSocketLookedAt", BackEnd::fossil_socket, false},
    {"BuiltinPtyLookedAt", BackEnd::builtin_pty, false},
};

// What a process's main thread blocks in, from /proc: a ppoll, with a timer
// or without (its third argument, the timeout's address, is 0), and its
// voluntary context switches so far, which every wake-up adds to.
struct Sleep {
    bool ppoll = false;
    bool timed = false;
    long switches = -1;
};

Sleep sleep_of(pid_t pid)
{
    Sleep s;
    std::istringstream call(rig::read_file("/proc/" + std::to_string(pid) + "/syscall"));
    long nr = -1;
    std::string fds, count, timeout;
    call >> nr >> fds >> count >> timeout;
    s.ppoll = nr == SYS_ppoll;
    s.timed = std::strtoull(timeout.c_str(), nullptr, 0) != 0;
    const std::string status = rig::read_file("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("\nvoluntary_ctxt_switches:");
    if (at != std::string::npos) s.switches = std::strtol(status.c_str() + at + 25, nullptr, 10);
    return s;
}

// Until the door sleeps in a ppoll of this kind and is still in that same
// sleep, without a wake-up, at two more looks.
bool sleeps(pid_t pid, bool timed, int ms)
{
    const long long end = rig::now_ms() + ms;
    long last = -1;
    int looks = 0;
    while (rig::now_ms() < end) {
        const Sleep s = sleep_of(pid);
        const bool kind = s.ppoll && s.timed == timed;
        looks = kind && s.switches == last ? looks + 1 : 0;
        last = kind ? s.switches : -1;
        if (looks >= 2) return true;
        poll(nullptr, 0, 10);
    }
    return false;
}

// The child's exit code once it ended, or -1 when it still ran after ms
// (it is killed then): a door that never sees the drop fails, not hangs.
int exit_code_within(pid_t pid, int ms)
{
    const int ended = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    pollfd p {ended, POLLIN, 0};
    if (ended < 0 || poll(&p, 1, ms) != 1) kill(pid, SIGKILL);
    if (ended >= 0) close(ended);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class CarrierWatch : public DoorTest, public ::testing::WithParamInterface<Case> {
protected:
    int caller = -1;
    int door_end = -1;
    std::string device;

    void SetUp() override
    {
        DoorTest::SetUp();
        line.close();
        if (GetParam().back_end == BackEnd::fossil_socket) {
            int sv[2];
            ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
            caller = sv[0];
            door_end = sv[1];
        } else {
            char name[128] = {};
            ASSERT_EQ(openpty(&caller, &door_end, name, nullptr, nullptr), 0);
            device = name;
        }
    }
    void TearDown() override
    {
        if (caller >= 0) close(caller);
        if (door_end >= 0) close(door_end);
        DoorTest::TearDown();
    }

    // The door: its line on this back end, then a key wait that no key
    // ends. A dropped carrier ends it through the exit chain with code 0;
    // the restore steps stop the carrier watch first, so a watch that does
    // not stop keeps the door from ending.
    [[noreturn]] void run_door()
    {
        host_set_idle_hook(nullptr);
        host_modem_lines_seam = port_lines;
        if (GetParam().driver_reports) host_dcd_change_wait = change_reported;
        door.status_line_on = false;
        comm_init();
        if (GetParam().back_end == BackEnd::fossil_socket) {
            comm_use_fossil();
            comm_set_line_options({}, false, door_end);
        } else {
            uart_driver_init();
            comm_use_internal();
            std::array<Text, 4> devices;
            devices[0] = Text(device);
            comm_set_line_options(devices, false, -1);
        }
        comm_open(1);
        if (!comm_layer().comm_open_ok) _exit(2);
        std::uint8_t c = 0;
        door_get_key(c, KeyWait::untimed);
        _exit(3);
    }
};

TEST_P(CarrierWatch, AKeyWaitEndsWhenTheCarrierDrops)
{
    int carrier[2], changes[2];
    ASSERT_EQ(pipe2(carrier, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(changes, O_CLOEXEC), 0);
    carrier_in = carrier[0];
    changes_in = changes[0];
    const pid_t door_pid = fork();
    ASSERT_GE(door_pid, 0);
    if (door_pid == 0) {
        close(carrier[1]);
        close(changes[1]);
        run_door();
    }
    close(carrier[0]);
    close(changes[0]);

    // Where the driver reports changes the wait has no timer at all; where
    // it refuses, the wait is bounded by the next look at the carrier.
    const bool reports = GetParam().driver_reports;
    const bool slept = sleeps(door_pid, !reports, rig::deadline_ms());
    close(carrier[1]);
    if (reports) {
        EXPECT_EQ(write(changes[1], "x", 1), 1);
    }
    EXPECT_TRUE(slept) << (reports ? "no sleep without a timer: the carrier still has a look"
                                   : "no sleep bounded by a look at the carrier");
    EXPECT_EQ(exit_code_within(door_pid, rig::deadline_ms()), 0) << "the drop ends the call, and its end stops the watch";
    close(changes[1]);
}

// In the door's own process: a change the driver reports just after the door
// read DCD is not hidden by that reading, however fresh (it is kept for 20
// ms); and closing the line ends the watch's thread.
class CarrierWatchHere : public DoorTest {
protected:
    int carrier[2] = {-1, -1};
    int changes[2] = {-1, -1};
    int sv[2] = {-1, -1};

    void SetUp() override
    {
        DoorTest::SetUp();
        line.close();
        ASSERT_EQ(pipe2(carrier, O_CLOEXEC), 0);
        ASSERT_EQ(pipe2(changes, O_CLOEXEC), 0);
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        carrier_in = carrier[0];
        changes_in = changes[0];
        host_modem_lines_seam = port_lines;
        host_dcd_change_wait = change_reported;
    }
    void TearDown() override
    {
        comm_close(1);
        comm_set_line_options({}, false, -1);
        host_connection_configure({});
        host_modem_lines_seam = nullptr;
        host_dcd_change_wait = default_wait;
        for (int fd : {carrier[0], carrier[1], changes[0], changes[1], sv[0], sv[1]})
            if (fd >= 0) close(fd);
        DoorTest::TearDown();
    }
    int (*const default_wait)(int) = host_dcd_change_wait;
};

std::size_t threads_here()
{
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task")) n += entry.is_directory();
    return n;
}

TEST_F(CarrierWatchHere, AChangeJustAfterALookIsSeenAndClosingEndsTheThread)
{
    const std::size_t threads_before = threads_here();
    comm_init();
    comm_use_fossil();
    comm_set_line_options({}, false, sv[1]);
    comm_open(1);
    ASSERT_TRUE(comm_layer().comm_open_ok);
    EXPECT_EQ(threads_here(), threads_before + 1) << "the watch's thread";
    host_wait(-1); // the thread's first word, as it starts
    ASSERT_TRUE(comm_carrier());

    close(carrier[1]);
    carrier[1] = -1;
    ASSERT_EQ(write(changes[1], "x", 1), 1);
    host_wait(-1); // ended by the thread's word of the change
    EXPECT_FALSE(comm_carrier()) << "the reading from before the change was kept";

    comm_close(1);
    EXPECT_EQ(threads_here(), threads_before) << "closing the line ends the watch's thread";
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

INSTANTIATE_TEST_SUITE_P(BothBackEnds, CarrierWatch, ::testing::ValuesIn(cases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

} // namespace
