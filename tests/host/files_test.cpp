// Opening a file to read: only a regular file within the size bound gives a
// descriptor, and nothing that is no file blocks the open or is opened at
// all.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <string>

#include "host/files.h"
#include "rig/temp_dir.h"

namespace {

enum class Make { nothing, text, sparse, directory, fifo, zero_link, text_link };

struct OpenCase {
    const char* name;
    Make make;          // what is made as "Door.Sys"
    const char* opened; // the name asked for
    std::int64_t max_bytes;
    int err;
    HostRefusal refusal;
};

constexpr std::int64_t bound = 64 * 1024;

void make(const rig::TempDir& dir, Make what)
{
    const std::string path = dir.path("Door.Sys");
    switch (what) {
    case Make::nothing: break;
    case Make::text: dir.write("Door.Sys", "COM1:\r\n"); break;
    case Make::sparse: {
        const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(ftruncate(fd, bound + 1), 0);
        close(fd);
        break;
    }
    case Make::directory: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
    case Make::fifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
    case Make::zero_link: ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); break;
    case Make::text_link:
        dir.write("target.txt", "COM1:\r\n");
        ASSERT_EQ(symlink("target.txt", path.c_str()), 0);
        break;
    }
}

class HostOpenRead : public ::testing::TestWithParam<OpenCase> {};
void PrintTo(const OpenCase& c, std::ostream* os) { *os << c.name; }

TEST_P(HostOpenRead, OnlyRegularFilesWithinTheBound)
{
    const OpenCase& c = GetParam();
    rig::TempDir dir;
    make(dir, c.make);
    const HostOpened o = host_open_read(dir.path(c.opened), c.max_bytes);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(o.refusal, c.refusal);
    const bool should_open = c.err == 0 && c.refusal == HostRefusal::none;
    ASSERT_EQ(o.fd >= 0, should_open);
    if (!should_open) return;
    // The descriptor handed on reads as a plain one.
    EXPECT_EQ(fcntl(o.fd, F_GETFL) & O_NONBLOCK, 0);
    char first = 0;
    EXPECT_EQ(host_read(o.fd, &first, 1), 1);
    host_close(o.fd);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, HostOpenRead,
    ::testing::Values(
        OpenCase{"regular", Make::text, "Door.Sys", 0, 0, HostRefusal::none},
        OpenCase{"name matched without case", Make::text, "DOOR.SYS", 0, 0, HostRefusal::none},
        OpenCase{"link to a regular file", Make::text_link, "DOOR.SYS", 0, 0, HostRefusal::none},
        OpenCase{"missing", Make::nothing, "DOOR.SYS", 0, ENOENT, HostRefusal::none},
        OpenCase{"directory", Make::directory, "DOOR.SYS", 0, EISDIR, HostRefusal::none},
        // Either of these hung the door: an open waiting for a writer, and
        // reads that never end.
        OpenCase{"FIFO", Make::fifo, "DOOR.SYS", 0, 0, HostRefusal::not_regular},
        OpenCase{"link to /dev/zero", Make::zero_link, "DOOR.SYS", 0, 0, HostRefusal::not_regular},
        OpenCase{"FIFO within any bound", Make::fifo, "DOOR.SYS", bound, 0, HostRefusal::not_regular},
        OpenCase{"one byte over the bound", Make::sparse, "DOOR.SYS", bound, 0, HostRefusal::too_large},
        OpenCase{"exactly the bound", Make::sparse, "DOOR.SYS", bound + 1, 0, HostRefusal::none},
        OpenCase{"no bound", Make::sparse, "DOOR.SYS", 0, 0, HostRefusal::none}),
    [](const auto& info) {
        std::string name;
        for (const char* p = info.param.name; *p; ++p) name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
        return name;
    });

} // namespace
