// The devices file: checked before it is believed, replaced whole.
#include "host/secret_file.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/files.h"

namespace {

// Bigger than any list of devices a sysop keeps.
constexpr std::size_t secret_file_max = 1 << 16;

std::string error_text(int err) { return std::strerror(err); }

// Takes a file's path and makes the folder above it. For /a/b/devices it looks at /a/b, then calls
// itself to see to /a, and makes what is missing on the way back, outermost first.
bool make_folder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    // The recursion ends here: the parent is the root, or the path has no slash and means the
    // current folder.
    if (slash == 0 || slash == std::string::npos) return true;
    const std::string folder = path.substr(0, slash);
    struct stat st {};
    if (stat(folder.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
    if (!make_folder(folder)) return false;
    // EEXIST counts as done: another process may have made the folder since the stat.
    return mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST;
}

} // namespace

std::string host_secret_file_path(const std::string& name)
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // A relative value is passed over, since its meaning would change with the current folder.
    if (state && state[0] == '/') return std::string(state) + "/corvchat/" + name;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/corvchat/" + name;
    return "";
}

bool host_secret_file_read(const std::string& path, std::string& text, std::string& why)
{
    text.clear();
    if (path.empty()) {
        why = "no home folder (HOME or XDG_STATE_HOME) for the devices file";
        return false;
    }
    // O_NOFOLLOW makes a link in the last part of the path fail with ELOOP. O_NONBLOCK keeps a
    // named pipe from holding the open until a writer comes.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // A missing file is a success with empty text.
        if (errno == ENOENT) return true;
        why = errno == ELOOP ? path + " is a symbolic link; refused" : "cannot read " + path + ": " + error_text(errno);
        return false;
    }
    struct stat st {};
    // The checks use the open descriptor, not the path, so the file checked is the one read even
    // if the name is replaced meanwhile.
    bool ok = fstat(fd, &st) == 0;
    if (!ok) why = "cannot read " + path + ": " + error_text(errno);
    else if (!S_ISREG(st.st_mode)) why = path + " is not a plain file; refused";
    else if (st.st_uid != geteuid()) why = path + " belongs to another user; refused";
    else if (st.st_mode & (S_IWGRP | S_IWOTH)) why = path + " may be written by others; refused (chmod 600 it)";
    else if (static_cast<std::size_t>(st.st_size) > secret_file_max) why = path + " is too big; refused";
    // A refusal above shows only in why, so the caller must pass why in empty.
    ok = ok && why.empty();
    char buf[4096];
    while (ok) {
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = "cannot read " + path + ": " + error_text(errno);
            ok = false;
        }
        if (n <= 0) break;
        text.append(buf, static_cast<std::size_t>(n));
        // Checked again because the file may grow after fstat; exactly 65536 bytes still pass.
        if (text.size() > secret_file_max) {
            why = path + " is too big; refused";
            ok = false;
        }
    }
    close(fd);
    // A failure part way leaves no half-read text with the caller.
    if (!ok) text.clear();
    return ok;
}

bool host_secret_file_write(const std::string& path, const std::string& text, std::string& why)
{
    if (path.empty()) {
        why = "no home folder (HOME or XDG_STATE_HOME) for the devices file";
        return false;
    }
    if (!make_folder(path)) {
        why = "cannot make the folder of " + path + ": " + error_text(errno);
        return false;
    }
    // Mode 0600 meets the write-permission check in host_secret_file_read.
    return host_replace_whole(path, text, 0600, why);
}

// Unlike host_secret_file_read, a missing file is a failure here.
bool host_pem_file_read(const std::string& path, std::string& text, std::string& why)
{
    // A certificate chain of a few certificates is some kilobytes.
    constexpr std::int64_t pem_file_max = 1 << 20;
    text.clear();
    const HostOpened opened = host_open_read(path, pem_file_max);
    if (opened.fd < 0) {
        if (opened.refusal == HostRefusal::not_regular) why = path + " is not a plain file";
        else if (opened.refusal == HostRefusal::too_large) why = path + " is too big for a certificate or key";
        else why = "cannot read " + path + ": " + error_text(opened.err);
        return false;
    }
    char buf[4096];
    for (;;) {
        const long n = host_read(opened.fd, buf, sizeof buf);
        if (n < 0) {
            // The message is built before host_close, which could change errno.
            why = "cannot read " + path + ": " + error_text(errno);
            host_close(opened.fd);
            return false;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    host_close(opened.fd);
    return true;
}
