// Name matching and plain descriptor reads (see files.h).
#include "host/files.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Uses lstat, so a symbolic link whose target is missing still counts as existing and its name is
// kept as given. Any lstat failure, not only a missing entry, reads as absent.
bool name_exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

// Puts the same code in errno and in err, so a caller may look at either.
HostOpened open_failed(int err)
{
    errno = err;
    return HostOpened {-1, err, HostRefusal::none};
}

// What a name found by stat or fstat means for reading; none: read it.
HostOpened judge(const struct stat& st, std::int64_t max_bytes)
{
    if (S_ISDIR(st.st_mode)) return open_failed(EISDIR);
    if (!S_ISREG(st.st_mode)) return HostOpened {-1, 0, HostRefusal::not_regular};
    // A bound of zero or less means no limit, and a file of exactly the bound passes: with 100,
    // size 100 is read and 101 refused.
    if (max_bytes > 0 && st.st_size > max_bytes) return HostOpened {-1, 0, HostRefusal::too_large};
    return HostOpened {};
}

// Looks at err and refusal, not fd, because judge leaves fd at -1 even for a file it accepts.
bool refused(const HostOpened& o) { return o.err != 0 || o.refusal != HostRefusal::none; }

} // namespace

std::string host_resolve_name(const std::string& path)
{
    if (path.empty() || name_exists(path)) return path;

    const std::size_t slash = path.find_last_of('/');
    // "docs/a.txt" searches "docs", "/a.txt" searches "/", and a bare "a.txt" searches ".".
    const std::string dir = slash == std::string::npos ? std::string(".")
                            : slash == 0              ? std::string("/")
                                                      : path.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf.empty()) return path;

    DIR* d = ::opendir(dir.c_str());
    if (!d) return path;
    std::string found;
    while (const dirent* entry = ::readdir(d)) {
        // When several entries differ only in case, the first one readdir returns wins, and that
        // order is not sorted.
        if (::strcasecmp(entry->d_name, leaf.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(d);
    if (found.empty()) return path;
    // The typed directory part is kept with its slash: "docs/readme.txt" matching README.TXT gives
    // "docs/README.TXT", and a bare name stays bare.
    return slash == std::string::npos ? found : path.substr(0, slash + 1) + found;
}

HostOpened host_open_read(const std::string& path, std::int64_t max_bytes)
{
    if (path.empty()) return open_failed(ENOENT);
    const std::string name = host_resolve_name(path);
    // A device is refused before it is opened: opening one can have effects
    // of its own (a serial port raises DTR).
    struct stat st {};
    // A failed stat is not reported here; the open below then supplies the error.
    if (::stat(name.c_str(), &st) == 0) {
        const HostOpened early = judge(st, max_bytes);
        if (refused(early)) return early;
    }
    int fd;
    do {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return open_failed(errno);
    // The name may have been replaced since the stat: the descriptor decides.
    HostOpened opened = ::fstat(fd, &st) == 0 ? judge(st, max_bytes) : open_failed(errno);
    if (refused(opened)) {
        ::close(fd);
        if (opened.err != 0) errno = opened.err;
        return opened;
    }
    // A regular file reads the same either way; the descriptor handed on is
    // a plain one all the same.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        // The error is captured before close, which may overwrite errno, and put back afterwards.
        opened = open_failed(errno);
        ::close(fd);
        errno = opened.err;
        return opened;
    }
    // From here the caller owns the descriptor and must close it.
    opened.fd = fd;
    return opened;
}

long host_read(int fd, void* buffer, std::size_t count)
{
    ssize_t n;
    do {
        n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

bool host_write_all(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes counts as failure, so the loop cannot spin without progress.
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool host_replace_whole(const std::string& path, const std::string& text, mode_t mode, std::string& why, gid_t group,
                        mode_t without_group)
{
    // The temporary file shares the target's directory, since rename cannot cross file systems;
    // the process id keeps two writers apart.
    const std::string temp = path + "." + std::to_string(getpid()) + ".tmp";
    // A leftover of the same name would make O_EXCL fail.
    unlink(temp.c_str());
    const int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        why = "cannot write " + temp + ": " + host_error_text(errno);
        return false;
    }
    // If no group was asked for or it cannot be set, the fallback mode applies, so the group bits
    // of mode never go to a different group.
    if (group == static_cast<gid_t>(-1) || fchown(fd, static_cast<uid_t>(-1), group) != 0) mode = without_group;
    // The data is synced before the rename, so a crash should not leave the final name on
    // unwritten contents.
    const bool ok = fchmod(fd, mode) == 0 && host_write_all(fd, text) && fsync(fd) == 0;
    const int err = errno;
    close(fd);
    if (!ok || rename(temp.c_str(), path.c_str()) != 0) {
        why = "cannot write " + path + ": " + host_error_text(ok ? errno : err);
        unlink(temp.c_str());
        return false;
    }
    return true;
}

void host_close(int fd)
{
    // Ignoring negative values lets the fd of a refused open be passed in.
    if (fd >= 0) ::close(fd);
}

bool host_is_regular_file(const std::string& path)
{
    struct stat st {};
    const std::string name = host_resolve_name(path);
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string host_error_text(int err)
{
    return std::strerror(err);
}
