// notes.log read under a shared lock; the monitor's state file.
#include "host/monitor_notes.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/files.h"

namespace {

// The folders on the way to the state file, made this user's alone.
bool make_folders(const std::string& path)
{
    // The search starts at 1 to pass over the leading slash, and the last component, the file
    // itself, is left alone: "/home/a/state" makes "/home" and "/home/a".
    for (std::size_t at = 1; (at = path.find('/', at)) != std::string::npos; ++at) {
        const std::string part = path.substr(0, at);
        // A folder that is already there counts as made and keeps its mode. On failure errno is
        // still mkdir's, which host_notes_state_save puts in its message.
        if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return true;
}

std::string folder_of(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

} // namespace

NotesRead host_notes_read(const NotesMark& mark)
{
    NotesRead got;
    const std::string path = mark.folder + "/notes.log";
    // O_NONBLOCK keeps the open from hanging on a FIFO that has no writer; the test for a plain
    // file can only come once the descriptor exists.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        // With O_NOFOLLOW a link as the last component gives ELOOP. A missing file is no error:
        // present stays false and why stays empty.
        if (errno == ELOOP) got.why = path + " is a symbolic link, which is not read";
        else if (errno != ENOENT) got.why = "cannot read " + path + ": " + std::strerror(errno);
        return got;
    }
    struct stat st {};
    // Asked of the descriptor, not of the path, so the answer is about the file that was opened
    // even if the name is replaced meanwhile.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        got.why = path + " is not a plain file";
        close(fd);
        return got;
    }
    while (flock(fd, LOCK_SH | LOCK_NB) != 0)
        if (errno != EINTR) {
            got.locked = errno == EWOULDBLOCK;
            close(fd);
            return got;
        }
    // The size under the lock: a note appended before it is whole.
    if (fstat(fd, &st) == 0) {
        got.present = true;
        got.inode = static_cast<std::uint64_t>(st.st_ino);
        const auto size = static_cast<std::uint64_t>(st.st_size);
        got.from = notes_read_from(mark, got.inode, size);
        // The subtraction is unsigned, so got.from must not exceed size. From offset 0 in a file
        // of 3,000,000 bytes this reads 1,048,576 and leaves the rest to a later read.
        const std::uint64_t want = std::min(size - got.from, notes_read_max);
        got.text.resize(want);
        std::size_t have = 0;
        // pread may give less than asked, so the loop goes on from what it has. An end of file or
        // an error stops it, and the text is cut to the bytes that really came.
        while (have < want) {
            const ssize_t n = pread(fd, got.text.data() + have, want - have, static_cast<off_t>(got.from + have));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            have += static_cast<std::size_t>(n);
        }
        got.text.resize(have);
    }
    (void)flock(fd, LOCK_UN);
    close(fd);
    return got;
}

std::string host_notes_state_path()
{
    const char* state = std::getenv("XDG_STATE_HOME");
    // Only an absolute path counts: an unset, empty or relative XDG_STATE_HOME falls through to
    // HOME, which is held to the same rule.
    if (state && state[0] == '/') return std::string(state) + "/corvchat/monitor-state";
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/') return std::string(home) + "/.local/state/corvchat/monitor-state";
    return "";
}

bool host_notes_state_folder_trusted(const std::string& path, std::string& why)
{
    if (path.empty()) return true; // no state at all: saving says so
    const std::string dir = folder_of(path);
    const auto refused = [&](const std::string& reason) {
        why = "state folder " + dir + " refused: " + reason;
        return false;
    };
    struct stat st {};
    // lstat looks at the name itself, so that a link is seen as one instead of as the folder it
    // leads to.
    if (lstat(dir.c_str(), &st) != 0) return errno == ENOENT || refused(std::strerror(errno));
    if (S_ISLNK(st.st_mode)) return refused("it is a symbolic link");
    if (!S_ISDIR(st.st_mode)) return refused("it is not a folder");
    if (st.st_uid != geteuid()) return refused("it is owned by another user (uid " + std::to_string(st.st_uid) + ")");
    if (st.st_mode & S_IWOTH) return refused("others may write to it");
    if (st.st_mode & S_IWGRP) return refused("its group may write to it");
    return true;
}

std::string host_notes_state_load(const std::string& path)
{
    std::string why;
    if (path.empty() || !host_notes_state_folder_trusted(path, why)) return "";
    const HostOpened f = host_open_read(path, notes_read_max);
    if (f.fd < 0) return "";
    std::string text;
    char buf[4096];
    for (long n; (n = host_read(f.fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<std::size_t>(n));
    host_close(f.fd);
    return text;
}

bool host_notes_state_save(const std::string& path, const std::string& text, std::string& why)
{
    if (path.empty()) {
        why = "no home folder for the monitor's state";
        return false;
    }
    // The folders come before the trust check, which would let a missing folder pass. One that was
    // there before with a wider mode is not changed by mkdir and is still refused below.
    if (!make_folders(path)) {
        why = "cannot make the folder of " + path + ": " + std::strerror(errno);
        return false;
    }
    if (!host_notes_state_folder_trusted(path, why)) return false;
    return host_replace_whole(path, text, 0600, why);
}
