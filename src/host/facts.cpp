// Facts about descriptors, paths and the controlling terminal (see facts.h).
#include "host/facts.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

namespace {

// Character devices by their major number, as Linux numbers them.
HostNodeKind char_kind(dev_t rdev)
{
    // The first match decides, by major and, for majors 1, 4 and 5, by minor too: 4:1 is a
    // terminal, 4:65 a serial port. A number not listed here stays char_device, which
    // host_fd_facts may still raise to terminal.
    const unsigned ma = major(rdev);
    const unsigned mi = minor(rdev);
    if (ma >= 136 && ma <= 143) return HostNodeKind::pty;
    if (ma == 1 && mi == 3) return HostNodeKind::null_device;
    if (ma == 4) return mi >= 64 ? HostNodeKind::serial : HostNodeKind::terminal;
    if (ma == 5 && mi == 0) return HostNodeKind::terminal;
    if (ma == 188 || ma == 166 || ma == 204) return HostNodeKind::serial;
    return HostNodeKind::char_device;
}

// Both callers fill st with a call that follows links (fstat, stat), so a link is judged by what
// it points to.
HostNodeKind kind_of(const struct stat& st)
{
    if (S_ISREG(st.st_mode)) return HostNodeKind::regular;
    if (S_ISDIR(st.st_mode)) return HostNodeKind::directory;
    if (S_ISFIFO(st.st_mode)) return HostNodeKind::fifo;
    if (S_ISSOCK(st.st_mode)) return HostNodeKind::socket;
    if (S_ISCHR(st.st_mode)) return char_kind(st.st_rdev);
    if (S_ISBLK(st.st_mode)) return HostNodeKind::block_device;
    return HostNodeKind::other;
}

// Empty when the socket cannot be queried; host_describe then says just "a socket".
std::string socket_kind(int fd)
{
    int domain = 0, type = 0;
    socklen_t len = sizeof domain;
    if (getsockopt(fd, SOL_SOCKET, SO_DOMAIN, &domain, &len) != 0) return {};
    // getsockopt writes the length it used back into len, so it is set again before the second
    // call.
    len = sizeof type;
    if (getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &len) != 0) return {};
    const bool stream = type == SOCK_STREAM;
    if (domain == AF_UNIX) return stream ? "Unix stream" : "Unix datagram";
    if (domain == AF_INET || domain == AF_INET6) return stream ? "TCP" : "UDP";
    return stream ? "stream" : "datagram";
}

// readlink adds no terminating NUL, so the string is built from the returned length. Empty when
// the link cannot be read.
std::string link_text(const std::string& link)
{
    char buf[PATH_MAX];
    const ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// tty_nr, field 7 of /proc/self/stat, in the kernel's packing of a device
// number; 0 when the process has no controlling terminal.
std::uint64_t controlling_tty_number()
{
    std::ifstream in("/proc/self/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The command name before this field is in parentheses and may itself hold spaces or ')'. Only
    // after the last ')' can the fields be split at blanks.
    const std::size_t paren = text.rfind(')');
    if (paren == std::string::npos) return 0;
    std::istringstream fields(text.substr(paren + 1));
    std::string state;
    long long ppid = 0, pgrp = 0, session = 0, tty_nr = 0;
    if (!(fields >> state >> ppid >> pgrp >> session >> tty_nr)) return 0;
    const auto nr = static_cast<std::uint64_t>(tty_nr);
    // Bits 8-19 hold the major; the minor is split, its low 8 bits at the bottom and the rest from
    // bit 20 up. 0x8803 gives 136:3; 0x108803 gives major 136 and minor 0x100 | 0x03 = 259.
    const unsigned ma = static_cast<unsigned>((nr >> 8) & 0xfff);
    const unsigned mi = static_cast<unsigned>((nr & 0xff) | ((nr >> 12) & 0xfff00));
    // Packed again with makedev, because the result is compared with st_rdev, whose layout differs
    // from the kernel's field.
    return nr == 0 ? 0 : makedev(ma, mi);
}

// The type is tested along with the number because block devices are numbered separately and may
// carry the same one.
bool is_device(const std::string& path, std::uint64_t device)
{
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device;
}

// The name of a terminal known by its number: a standard descriptor on it
// knows, else the pty folder and the virtual consoles are looked through.
std::string tty_name(std::uint64_t device)
{
    // Tried first because it needs no search. When ttyname finds no name, the loop and then the
    // searches below go on.
    for (int fd = 0; fd <= 2; ++fd) {
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == device)
            if (const char* name = ttyname(fd)) return name;
    }
    if (DIR* d = opendir("/dev/pts")) {
        std::string found;
        while (const dirent* e = readdir(d)) {
            const std::string path = std::string("/dev/pts/") + e->d_name;
            if (e->d_name[0] != '.' && is_device(path, device)) {
                // A copy, since the entry belongs to the directory stream, which is closed before
                // the name is returned.
                found = path;
                break;
            }
        }
        closedir(d);
        if (!found.empty()) return found;
    }
    // A guess from the minor (4:1 gives /dev/tty1), used only if the node there really has this
    // number. Otherwise the number itself becomes the name, as in "device 4:64".
    const std::string console = "/dev/tty" + std::to_string(minor(device));
    if (major(device) == 4 && is_device(console, device)) return console;
    return "device " + std::to_string(major(device)) + ":" + std::to_string(minor(device));
}

bool same_char_device(const HostNodeFacts& a, std::uint64_t device)
{
    // 0 stands for no character device. Without this test, two descriptors that are both files or
    // pipes would count as the same terminal.
    return a.device != 0 && a.device == device;
}

} // namespace

// What a node is, for a line that has already named it (a device path).
std::string host_kind_words(HostNodeKind kind)
{
    switch (kind) {
    case HostNodeKind::missing: return "not found";
    case HostNodeKind::regular: return "a regular file";
    case HostNodeKind::directory: return "a directory";
    case HostNodeKind::fifo: return "a pipe";
    case HostNodeKind::socket: return "a socket";
    case HostNodeKind::pty: return "a pty";
    case HostNodeKind::serial: return "a serial port";
    case HostNodeKind::terminal: return "a terminal";
    case HostNodeKind::null_device: return "/dev/null";
    case HostNodeKind::char_device: return "a character device";
    case HostNodeKind::block_device: return "a block device";
    case HostNodeKind::other: return "neither file nor device";
    }
    // Reached only by a value outside the enum, as every kind returns above.
    return {};
}

// What a descriptor is, with the name it goes by where that tells more.
std::string host_describe(const HostNodeFacts& f)
{
    switch (f.kind) {
    case HostNodeKind::missing: return "not open";
    case HostNodeKind::null_device: return "/dev/null";
    case HostNodeKind::socket: return "a " + (f.socket_kind.empty() ? std::string() : f.socket_kind + " ") + "socket";
    case HostNodeKind::fifo:
        // The link text of an unnamed pipe is "pipe:[7]" or the like, which tells a sysop nothing;
        // a named pipe's is its path.
        if (f.name.rfind("pipe:", 0) == 0) return "a pipe";
        return "a named pipe, " + f.name;
    default: break;
    }
    // The remaining kinds share one form, for example "a pty, /dev/pts/3 (the controlling
    // terminal)".
    std::string text = host_kind_words(f.kind);
    if (!f.name.empty()) text += ", " + f.name;
    if (f.controlling) text += " (the controlling terminal)";
    return text;
}

bool host_node_is_line(HostNodeKind kind)
{
    switch (kind) {
    case HostNodeKind::fifo:
    case HostNodeKind::socket:
    case HostNodeKind::pty:
    case HostNodeKind::serial:
    case HostNodeKind::terminal: return true;
    default: return false;
    }
}

HostNodeFacts host_fd_facts(int fd)
{
    HostNodeFacts f;
    struct stat st {};
    if (fd < 0 || fcntl(fd, F_GETFD) < 0 || fstat(fd, &st) != 0) {
        // A negative fd ends the test before any system call, so errno would be stale and EBADF is
        // set by hand.
        f.err = fd < 0 ? EBADF : errno;
        return f;
    }
    f.kind = kind_of(st);
    f.name = link_text("/proc/self/fd/" + std::to_string(fd));
    if (S_ISCHR(st.st_mode)) {
        f.device = st.st_rdev;
        // Catches terminals whose major char_kind does not list. Only char_device is raised, so a
        // pty or serial port keeps its more exact kind.
        if (f.kind == HostNodeKind::char_device && isatty(fd)) f.kind = HostNodeKind::terminal;
        // tcgetsid fails on a terminal that is not the process's controlling one, so its success
        // is the answer and the session id is not needed.
        f.controlling = tcgetsid(fd) >= 0;
    }
    if (f.kind == HostNodeKind::socket) f.socket_kind = socket_kind(fd);
    return f;
}

HostNodeFacts host_path_facts(const std::string& path)
{
    HostNodeFacts f;
    f.name = path;
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) {
        // The kind stays missing for every failure of stat, also when a folder on the way may not
        // be searched; err tells them apart.
        f.err = errno;
        return f;
    }
    f.kind = kind_of(st);
    if (S_ISCHR(st.st_mode)) f.device = st.st_rdev;
    f.read_write = access(path.c_str(), R_OK | W_OK) == 0;
    if (!f.read_write) f.access_err = errno;
    return f;
}

HostTtyFacts host_controlling_tty()
{
    HostTtyFacts t;
    t.device = controlling_tty_number();
    t.present = t.device != 0;
    if (t.present) t.name = tty_name(t.device);
    return t;
}

HostConsoleForesight host_term_foresee(bool stdio_is_line)
{
    HostConsoleForesight f;
    f.in = host_fd_facts(STDIN_FILENO);
    f.out = host_fd_facts(STDOUT_FILENO);
    f.tty = host_controlling_tty();
    f.probe.stdin_tty = isatty(STDIN_FILENO) == 1;
    f.probe.stdout_tty = isatty(STDOUT_FILENO) == 1;
    f.probe.stdio_is_line = stdio_is_line;
    // A start opens /dev/tty here; it opens when there is a controlling
    // terminal, and is stdio's when stdin or stdout is that terminal.
    f.probe.tty_opens = f.tty.present;
    // Both tests are needed: a descriptor opened through /dev/tty has the number 5:0, not the
    // terminal's own 136:3, and only its controlling flag shows the match.
    f.probe.tty_is_stdio = f.tty.present && (f.in.controlling || f.out.controlling ||
                                             same_char_device(f.in, f.tty.device) ||
                                             same_char_device(f.out, f.tty.device));
    f.choice = host_term_choose(f.probe);
    return f;
}

bool host_foresee_sysop_terminal(int fd, const HostConsoleForesight& f)
{
    const HostNodeFacts h = host_fd_facts(fd);
    // Holds whatever the console's choice is, headless included.
    if (h.controlling) return true;
    switch (f.choice) {
    case TermChoice::stdio:
        // Stdin and stdout count by their numbers; another descriptor counts when it is on the
        // same device as one of them. One that is no character device has device 0 and matches
        // neither.
        return fd == STDIN_FILENO || fd == STDOUT_FILENO || same_char_device(f.in, h.device) ||
               same_char_device(f.out, h.device);
    case TermChoice::dev_tty: return same_char_device(h, f.tty.device);
    case TermChoice::headless: return false;
    }
    return false;
}

// Works on the text only, so the path need not exist: in /srv/bbs, "./run/x" becomes
// "/srv/bbs/run/x", while "../x" keeps its dots. An empty path, or any path when getcwd fails,
// comes back unchanged.
std::string host_absolute_path(const std::string& path)
{
    if (path.empty() || path[0] == '/') return path;
    char buf[PATH_MAX];
    if (!getcwd(buf, sizeof buf)) return path;
    std::string dir = buf;
    // Only the root folder already ends in a slash.
    if (dir.back() != '/') dir += '/';
    std::string rest = path;
    while (rest.rfind("./", 0) == 0) rest.erase(0, 2);
    return dir + rest;
}

namespace {

// "door.log" gives ".", "/door.log" gives "/" and "logs/door.log" gives "logs".
std::string parent_of(const std::string& path)
{
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// A folder something could be made in: there, a folder, writable and
// searchable.
std::string make_in_refusal(const std::string& dir)
{
    struct stat st {};
    // stat, unlike the lstat of the callers, follows links: the parent folder may be a link, the
    // target itself may not.
    if (stat(dir.c_str(), &st) != 0) return "its folder " + dir + " cannot be used: " + std::string(strerror(errno));
    if (!S_ISDIR(st.st_mode)) return dir + " is not a folder";
    // Making an entry takes both write and search permission on the folder.
    if (access(dir.c_str(), W_OK | X_OK) != 0)
        return "it cannot be made in " + dir + ": " + std::string(strerror(errno));
    return {};
}

} // namespace

std::string host_append_refusal(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        // Only ENOENT can mean a file still to be made. It also comes when the parent is missing,
        // which make_in_refusal then reports.
        if (errno != ENOENT) return strerror(errno);
        return make_in_refusal(parent_of(path));
    }
    // lstat also succeeds on a link whose target is gone, so such a link is refused here and not
    // taken for a missing file.
    if (S_ISLNK(st.st_mode)) return "a symbolic link, not followed";
    if (S_ISFIFO(st.st_mode)) return "a named pipe, not a regular file";
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (access(path.c_str(), W_OK) != 0) return strerror(errno);
    return {};
}

std::string host_folder_refusal(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) {
        if (errno != ENOENT) return strerror(errno);
        // Only the direct parent is looked at, so a path with two missing folders at its end is
        // refused.
        return make_in_refusal(parent_of(path));
    }
    if (S_ISLNK(st.st_mode)) return "a symbolic link, not followed";
    if (!S_ISDIR(st.st_mode)) return "not a folder";
    if (access(path.c_str(), W_OK | X_OK) != 0) return strerror(errno);
    return {};
}

std::string host_run_folder_trust_note(const std::string& dir)
{
    struct stat st {};
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return {};
    const uid_t own = geteuid();
    // No note for a door run by root or by the folder's owner. With a folder of uid 1001, a door
    // of uid 1002 gets one.
    if (own == 0 || st.st_uid == own) return {};
    return "it is uid " + std::to_string(st.st_uid) + "'s, and another user's --attach and --monitor trust only a door of "
           "the folder's owner, root or their own user: give the folder to this door's user (uid " +
           std::to_string(own) + ")";
}
