#include "host/append_file.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <grp.h>
#include <vector>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/files.h"
#include "host/host.h"

namespace {

constexpr gid_t no_group = static_cast<gid_t>(-1);
gid_t shared_group = no_group;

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

int open_no_follow(const char* path, int flags)
{
    int fd;
    do {
        // Non-blocking, so that a device or FIFO in the file's place never
        // holds the open; it is refused below.
        fd = open(path, flags | O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0640);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Opens the file, creating it when missing; created tells which it was.
int open_or_create(const char* path, bool& created)
{
    for (;;) {
        int fd = open_no_follow(path, 0);
        if (fd >= 0 || errno != ENOENT) {
            created = false;
            return fd;
        }
        fd = open_no_follow(path, O_CREAT | O_EXCL);
        if (fd >= 0 && shared_group != no_group) {
            // The group's doors write here too, whatever this one's umask.
            // A group this user is not in leaves the file its own (0640).
            if (fchown(fd, static_cast<uid_t>(-1), shared_group) == 0) (void)fchmod(fd, 0660);
        }
        if (fd >= 0 || errno != EEXIST) {
            created = fd >= 0;
            return fd;
        }
        // Another node created it in between: open that one.
    }
}

// A blocking flock would hold the door for as long as another process
// likes, deaf to the caller's hang-up and to SIGTERM (signals are let
// through only in the host's wait). So the lock is tried without blocking,
// and between tries the door sleeps in that wait, at first briefly (another
// node's append takes a moment), then in steps of at most 50 ms.
int lock(int fd, int wait_ms)
{
    const std::int64_t end = host_real_now_ms() + wait_ms;
    int step_ms = 1;
    for (;;) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return 0;
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return errno;
        const std::int64_t left = end - host_real_now_ms();
        if (left <= 0) return EWOULDBLOCK;
        if (!host_wait_on_other(static_cast<int>(std::min<std::int64_t>(step_ms, left)))) return EINTR;
        step_ms = std::min(step_ms * 2, 50);
    }
}

// Whether the path still names the locked file. A node that waited for the
// lock may hold a file that was removed meanwhile (a failed first line) or
// replaced; writing there would lose the line.
bool still_named(const char* path, const struct stat& locked)
{
    struct stat now {};
    return locked.st_nlink > 0 && lstat(path, &now) == 0 && now.st_dev == locked.st_dev &&
           now.st_ino == locked.st_ino;
}

} // namespace

int host_append_locked(const char* path, std::string_view bytes, int lock_wait_ms)
{
    int fd = -1;
    bool created = false;
    struct stat st {};
    for (;;) {
        fd = open_or_create(path, created);
        if (fd < 0) return errno;
        int err = lock(fd, lock_wait_ms);
        if (!err && fstat(fd, &st) != 0) err = errno;
        if (err) {
            close(fd);
            return err;
        }
        if (still_named(path, st)) break;
        close(fd);
    }

    int err = 0;
    // A FIFO, socket or device has no place to append at: ESPIPE is what a
    // positioned write on one answers.
    if (!S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : ESPIPE;
    if (!err) {
        const off_t at = append_offset(fd, st.st_size);
        err = write_all_at(fd, bytes, at);
        const off_t end = at + static_cast<off_t>(bytes.size());
        if (err) {
            // Cut back to where the line began: the bytes before it are the
            // text as it was (what followed a Ctrl-Z was no text), and no
            // fragment is left for the next line to be glued to. A file
            // that did not exist before is not left behind empty, unless
            // another node got the lock first and wrote its line there.
            [[maybe_unused]] const int cut = ftruncate(fd, at);
            if (created && at == 0) unlink(path);
        } else if (end < st.st_size && ftruncate(fd, end) != 0) {
            // Whatever followed the Ctrl-Z is no longer part of the text.
            err = errno;
        }
    }
    if (close(fd) != 0 && !err) err = errno;
    return err;
}

bool host_append_share_with(const std::string& group)
{
    shared_group = no_group;
    if (group.empty()) return true;
    std::vector<char> buf(16384);
    struct group g {};
    struct group* found = nullptr;
    if (getgrnam_r(group.c_str(), &g, buf.data(), buf.size(), &found) != 0 || !found) return false;
    shared_group = found->gr_gid;
    return true;
}

std::string host_append_error_text(int err)
{
    if (err == EWOULDBLOCK)
        return "another process held its lock for " + std::to_string(host_append_lock_wait_ms / 1000) + " s";
    if (err == EINTR) return "the door was ending while it waited for its lock";
    return host_error_text(err);
}
