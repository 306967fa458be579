#include "host/append_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

int write_all_at(int fd, std::string_view bytes, off_t offset)
{
    while (!bytes.empty()) {
        ssize_t n = pwrite(fd, bytes.data(), bytes.size(), offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (n == 0) return EIO;
        bytes.remove_prefix(static_cast<std::size_t>(n));
        offset += n;
    }
    return 0;
}

// Where appending starts: the first Ctrl-Z in the last 128 bytes, or the end.
off_t append_offset(int fd, off_t size)
{
    char tail[128];
    off_t from = size > 128 ? size - 128 : 0;
    ssize_t n;
    do {
        n = pread(fd, tail, static_cast<std::size_t>(size - from), from);
    } while (n < 0 && errno == EINTR);
    for (ssize_t i = 0; i < n; ++i)
        if (tail[i] == 0x1A) return from + i;
    return size;
}

} // namespace

int host_append_locked(const char* path, std::string_view bytes)
{
    int fd;
    do {
        fd = open(path, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return errno;

    int err = 0;
    while (flock(fd, LOCK_EX) != 0) {
        if (errno != EINTR) {
            err = errno;
            break;
        }
    }
    struct stat st {};
    if (!err && fstat(fd, &st) != 0) err = errno;
    if (!err && !S_ISREG(st.st_mode)) err = EISDIR;
    if (!err) {
        off_t at = append_offset(fd, st.st_size);
        err = write_all_at(fd, bytes, at);
        // Whatever followed the Ctrl-Z is no longer part of the text.
        off_t end = at + static_cast<off_t>(bytes.size());
        if (!err && end < st.st_size && ftruncate(fd, end) != 0) err = errno;
    }
    if (close(fd) != 0 && !err) err = errno;
    return err;
}
