// Start-up files that are no files: door.ctl or DOOR.SYS as a FIFO (an open
// that waits for a writer) or as a link to /dev/zero (a read that never
// ends), and a door.ctl far bigger than any real one. A door start and
// --check both give the start-up error at once, with their exit codes.
#include "rig/rig.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace {

enum class Kind { fifo, zero_link, oversize };

struct StartCase {
    const char* name;
    const char* file; // door.ctl, or DOOR.SYS under a door.ctl that asks for it
    Kind kind;
    bool check;       // corvchat --check instead of a door start
    const char* error;
};

void make_special(const rig::TempDir& dir, const std::string& name, Kind kind)
{
    const std::string path = dir.path(name);
    switch (kind) {
    case Kind::fifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    case Kind::zero_link: ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); break;
    case Kind::oversize: {
        // Sparse: it costs no disk, but its size is what the door sees.
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, 4 * 1024 * 1024 + 1), 0);
        close(fd);
        break;
    }
    }
}

class StartupFile : public ::testing::TestWithParam<StartCase> {};
void PrintTo(const StartCase& c, std::ostream* os) { *os << c.name; }

TEST_P(StartupFile, RefusedAtOnceWithItsMessage)
{
    RIG_REQUIRE_PTY();
    const StartCase& c = GetParam();
    rig::TempDir dir;
    const std::string file = c.file;
    if (file != "door.ctl") dir.write("door.ctl", "BBSTYPE DOORSYS\r\n");
    make_special(dir, file, c.kind);

    rig::DoorOptions o = rig::door_in(dir);
    if (c.check) o.args = {"--check"};
    o.env = {{"CORVCHAT_FAST", "1"}}; // the 2000 ms error pause passes in virtual time
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();
    // Before, the open or the reads never ended and no signal but SIGKILL
    // was taken.
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms(1000))) << door.stderr_text();
    EXPECT_EQ(door.exit_code(), 1);
    EXPECT_NE(door.stderr_text().find(std::string("ERROR: ") + c.error + "\n"), std::string::npos)
        << door.stderr_text();
}

constexpr const char* ctl_not_regular = "door.ctl is not a regular file";
constexpr const char* sys_not_regular = "DOOR.SYS is not a regular file";

INSTANTIATE_TEST_SUITE_P(
    Files, StartupFile,
    ::testing::Values(StartCase{"CtlFifo", "door.ctl", Kind::fifo, false, ctl_not_regular},
                      StartCase{"CtlFifoCheck", "door.ctl", Kind::fifo, true, ctl_not_regular},
                      StartCase{"CtlZero", "door.ctl", Kind::zero_link, false, ctl_not_regular},
                      StartCase{"CtlZeroCheck", "door.ctl", Kind::zero_link, true, ctl_not_regular},
                      StartCase{"DoorSysFifo", "DOOR.SYS", Kind::fifo, false, sys_not_regular},
                      StartCase{"DoorSysFifoCheck", "DOOR.SYS", Kind::fifo, true, sys_not_regular},
                      StartCase{"DoorSysZero", "DOOR.SYS", Kind::zero_link, false, sys_not_regular},
                      StartCase{"DoorSysZeroCheck", "DOOR.SYS", Kind::zero_link, true, sys_not_regular},
                      StartCase{"CtlOversize", "door.ctl", Kind::oversize, false, "door.ctl is larger than 4 MiB"},
                      StartCase{"CtlOversizeCheck", "door.ctl", Kind::oversize, true,
                                "door.ctl is larger than 4 MiB"}),
    [](const auto& info) { return std::string(info.param.name); });

} // namespace
