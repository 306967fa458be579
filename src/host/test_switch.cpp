// The test switches (see test_switch.h): the one place that knows whether
// this build reads them.
#include "host/test_switch.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

#ifdef CORV_TEST_SWITCHES
// By TestSwitch, in its order. Only a test build holds these names at all.
constexpr const char* switch_names[] = {
    "CORVCHAT_FAST",     "CORVCHAT_FAST_MS",     "CORVCHAT_FAST_KEYS",      "CORVCHAT_CLOCK",
    "CORVCHAT_TONE_LOG", "CORVCHAT_SCREEN_DUMP", "CORVCHAT_CLIENT_STALL_MS",
};
static_assert(std::size(switch_names) == static_cast<std::size_t>(TestSwitch::client_stall_ms) + 1);
#endif

int write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        ssize_t n = write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

} // namespace

const char* host_test_switch([[maybe_unused]] TestSwitch which)
{
#ifdef CORV_TEST_SWITCHES
    return std::getenv(switch_names[static_cast<std::size_t>(which)]);
#else
    return nullptr;
#endif
}

int host_test_file_write(TestSwitch which, std::string_view bytes, bool append)
{
    const char* path = host_test_switch(which);
    if (!path || !*path) return 0;
    // As the logs are opened: no link followed, and nothing that could hold
    // the open (a FIFO, a device) waited for. No O_TRUNC: what is found is
    // looked at before anything in it changes.
    int fd;
    do {
        fd = open(path, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC | (append ? O_APPEND : 0),
                  0600);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;
    struct stat st {};
    int err = 0;
    if (fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = ESPIPE;
    else if (st.st_uid != geteuid())
        err = EPERM;
    else if (!append && ftruncate(fd, 0) != 0)
        err = errno;
    if (!err) err = write_all(fd, bytes);
    if (close(fd) != 0 && !err) err = errno;
    return err;
}
