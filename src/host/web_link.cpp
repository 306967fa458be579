/*
 * Hands a URL and a one-time code between processes through one-line files in a shared folder.
 * Both writers work out the path and group and leave the replacing to host_replace_whole; both
 * readers go through read_line, which checks the file it has opened before reading it, and differ
 * in the owners they accept. Failed reads and writes return false with a sentence in why. The one
 * state kept between calls is written_code, the path the restore step unlinks.
 */
#include "host/web_link.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "common/web_code.h"
#include "host/files.h"
#include "host/host.h"

namespace {

// A URL or a code's line; anything longer is not one of ours.
constexpr std::size_t line_max = 4096;

// The code file of this door, removed at its end.
std::string written_code;

std::string code_path(const std::string& dir, int node) { return dir + "/node" + std::to_string(node) + ".webcode"; }

// One line of a plain file that is no link and that others may not write;
// owner_ok decides on its owner. The line's end is not kept.
template <class OwnerOk> bool read_line(const std::string& path, OwnerOk owner_ok, std::string& line, std::string& why)
{
    // O_NOFOLLOW makes open fail with ELOOP when the last part of the path is a link; O_NONBLOCK
    // keeps a FIFO put there from blocking the open before S_ISREG can refuse it.
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = errno == ELOOP ? path + " is a link, which is not believed" : "no " + path + " (" + host_error_text(errno) + ")";
        return false;
    }
    struct stat st {};
    std::string text;
    // Checked on the descriptor, not the path, so the file checked is the file read. why doubles
    // as the failure flag below, so it must come in empty.
    if (fstat(fd, &st) != 0) why = "cannot check " + path + ": " + host_error_text(errno);
    else if (!S_ISREG(st.st_mode)) why = path + " is not a plain file";
    else if (st.st_mode & S_IWOTH) why = path + " is refused: others may write to it";
    else if (!owner_ok(st.st_uid)) why = path + " is refused: it is owned by uid " + std::to_string(st.st_uid);
    else {
        // One byte more than the limit, so one read tells a file of 4096 bytes (taken) from a
        // longer one (n is 4097, refused). The whole file counts, not just its first line.
        char buf[line_max + 1];
        ssize_t n;
        while ((n = read(fd, buf, sizeof buf)) < 0 && errno == EINTR) {
        }
        if (n < 0) why = "cannot read " + path + ": " + host_error_text(errno);
        else text.assign(buf, static_cast<std::size_t>(n));
        if (n > static_cast<ssize_t>(line_max)) why = path + " is too long";
    }
    close(fd);
    if (!why.empty()) return false;
    line = text.substr(0, text.find_first_of("\r\n"));
    return true;
}

void remove_written_code()
{
    if (!written_code.empty()) unlink(written_code.c_str());
    written_code.clear();
}

} // namespace

bool host_web_url_write(const std::string& dir, const std::string& url, std::string& why)
{
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) {
        why = "cannot check " + dir + ": " + host_error_text(errno);
        return false;
    }
    // The doors read it by the folder's group; without it, anyone may.
    return host_replace_whole(dir + "/web.url", url + "\n", 0640, why, st.st_gid, 0644);
}

bool host_web_url_read(const std::string& dir, std::string& url, std::string& why)
{
    struct stat folder {};
    if (stat(dir.c_str(), &folder) != 0) {
        why = "cannot check " + dir + ": " + host_error_text(errno);
        return false;
    }
    const uid_t own = geteuid();
    const auto trusted = [&](uid_t owner) { return owner == folder.st_uid || owner == 0 || owner == own; };
    if (!read_line(dir + "/web.url", trusted, url, why)) return false;
    if (url.empty()) {
        why = dir + "/web.url is empty";
        return false;
    }
    return true;
}

bool host_web_url_remove(const std::string& dir, bool& removed, std::string& why)
{
    const std::string path = dir + "/web.url";
    // errno means something only after unlink failed. A file that was not there counts as success,
    // with removed false.
    removed = unlink(path.c_str()) == 0;
    if (removed || errno == ENOENT) return true;
    why = "cannot remove " + path + ": " + host_error_text(errno);
    return false;
}

bool host_web_url_others(const std::string& dir)
{
    struct stat st {};
    // lstat judges a link itself, so even one that points nowhere is reported by its own owner.
    return lstat((dir + "/web.url").c_str(), &st) == 0 && st.st_uid != geteuid();
}

bool host_web_code_random(std::string& hex)
{
    unsigned char bytes[32];
    std::size_t got = 0;
    // getrandom may give fewer bytes than asked or be interrupted, so the loop gathers all 32; hex
    // is set only when they are complete.
    while (got < sizeof bytes) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    hex = web_hex_text(bytes, sizeof bytes);
    return true;
}

bool host_web_code_write(const std::string& dir, const std::string& group, WebCode code, std::string& why)
{
    code.pid = static_cast<int>(getpid());
    // Stays -1 when no group is named or the lookup finds none; that is not reported as an error.
    gid_t gid = static_cast<gid_t>(-1);
    if (!group.empty()) {
        std::vector<char> buf(16384);
        struct group g {};
        struct group* found = nullptr;
        if (getgrnam_r(group.c_str(), &g, buf.data(), buf.size(), &found) == 0 && found) gid = found->gr_gid;
    }
    const std::string path = code_path(dir, code.node);
    if (!host_replace_whole(path, web_code_line(code) + "\n", 0660, why, gid, 0600)) return false;
    // written_code is empty until the first successful write, so later pages do not add the step
    // again.
    if (written_code.empty()) host_add_restore(remove_written_code);
    written_code = path;
    return true;
}

bool host_web_code_read(const std::string& dir, int node, std::string& line, std::string& why)
{
    // Any owner will do here, unlike web.url. An empty file gives an empty line and true.
    return read_line(code_path(dir, node), [](uid_t) { return true; }, line, why);
}

// Signal 0 only asks; EPERM means the process exists under another user. Zero and negative pids
// would address process groups.
bool host_process_alive(int pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }
