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

bool name_exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

} // namespace

std::string host_resolve_name(const std::string& path)
{
    if (path.empty() || name_exists(path)) return path;

    const std::size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? std::string(".")
                            : slash == 0              ? std::string("/")
                                                      : path.substr(0, slash);
    const std::string leaf = slash == std::string::npos ? path : path.substr(slash + 1);
    if (leaf.empty()) return path;

    DIR* d = ::opendir(dir.c_str());
    if (!d) return path;
    std::string found;
    while (const dirent* entry = ::readdir(d)) {
        if (::strcasecmp(entry->d_name, leaf.c_str()) == 0) {
            found = entry->d_name;
            break;
        }
    }
    ::closedir(d);
    if (found.empty()) return path;
    return slash == std::string::npos ? found : path.substr(0, slash + 1) + found;
}

int host_open_read(const std::string& path)
{
    if (path.empty()) {
        errno = ENOENT;
        return -1;
    }
    const std::string name = host_resolve_name(path);
    int fd;
    do {
        fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        errno = err;
        return -1;
    }
    if (S_ISDIR(st.st_mode)) {
        ::close(fd);
        errno = EISDIR;
        return -1;
    }
    return fd;
}

long host_read(int fd, void* buffer, std::size_t count)
{
    ssize_t n;
    do {
        n = ::read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return static_cast<long>(n);
}

void host_close(int fd)
{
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
