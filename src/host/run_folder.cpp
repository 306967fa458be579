// The run folder's rules and the console sockets: binding, the peer check,
// listing and connecting.
#include "host/run_folder.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "common/console_protocol.h"
#include "common/descriptor_number.h"

namespace {

// Stands for "no group configured". It is tested before each chown, since chown takes the same
// value to mean "leave the group as it is".
constexpr gid_t no_group = static_cast<gid_t>(-1);

std::string refused(const std::string& dir, const std::string& reason)
{
    return "console folder " + dir + " refused: " + reason;
}

std::string error_text(int err) { return std::strerror(err); }

bool group_id(const std::string& name, gid_t& gid, std::string& why)
{
    gid = no_group;
    // No name is a success with gid left at no_group, so callers must look at gid, not just at the
    // result, to know whether a group is in play.
    if (name.empty()) return true;
    std::vector<char> buf(16384);
    group g {};
    group* found = nullptr;
    // getgrnam_r returns 0 for a name it does not find and leaves found null, so both are tested.
    // The strings in g point into buf; only the number is taken out of it.
    if (getgrnam_r(name.c_str(), &g, buf.data(), buf.size(), &found) != 0 || !found) {
        why = "console group " + name + " does not exist";
        return false;
    }
    gid = found->gr_gid;
    return true;
}

bool socket_address(const std::string& path, sockaddr_un& addr, std::string& why)
{
    addr = {};
    addr.sun_family = AF_UNIX;
    // The comparison is >= because the terminating zero is copied too: with the 108 bytes Linux
    // gives sun_path, the longest path that fits has 107 characters.
    if (path.size() >= sizeof addr.sun_path) {
        why = "console socket path " + path + " is too long";
        return false;
    }
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    return true;
}

// connect's errno on path (0: it connected, someone listens).
int try_connect(const std::string& path)
{
    sockaddr_un addr;
    std::string why;
    if (!socket_address(path, addr, why)) return ENAMETOOLONG;
    // Non-blocking, so that a door with a full backlog answers EAGAIN at once instead of holding
    // this start up until it accepts.
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return errno;
    int rc = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Taken before close, which may set errno itself.
    int err = rc == 0 ? 0 : errno;
    close(fd);
    // A full backlog is a live door too.
    return err == EAGAIN ? 0 : err;
}

// taken means that something other than a dead socket holds the path, and host_console_listen then
// tries a second name; failed means that why is already set and no other name is tried.
enum class Bound { ok, taken, failed };

// Binds fd to path; a stale socket there (nobody listens) is removed first.
Bound bind_at(int fd, const std::string& path, std::string& why)
{
    sockaddr_un addr;
    if (!socket_address(path, addr, why)) return Bound::failed;
    // Two rounds: the first may find a dead socket and remove it, the second binds in its place.
    // If another door takes the name between the two, the second round finds it listening and
    // reports taken.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return Bound::ok;
        if (errno != EADDRINUSE) {
            why = "cannot bind console socket " + path + ": " + error_text(errno);
            return Bound::failed;
        }
        struct stat st {};
        // A file is removed only when it is a socket and connecting to it is refused. Anything
        // else at the path, a plain file or a socket that fails in another way, stays where it is.
        if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode) || try_connect(path) != ECONNREFUSED)
            return Bound::taken;
        unlink(path.c_str());
    }
    return Bound::taken;
}

// node<N>.sock or node<N>-<pid>.sock.
bool parse_socket_name(std::string_view name, ConsoleNode& node)
{
    constexpr std::string_view prefix = "node", suffix = ".sock";
    // The length test uses <= so that a bare "node.sock", nine characters with no number between,
    // is turned away before the middle is cut out.
    if (name.size() <= prefix.size() + suffix.size() || name.substr(0, prefix.size()) != prefix ||
        name.substr(name.size() - suffix.size()) != suffix)
        return false;
    std::string_view middle = name.substr(prefix.size(), name.size() - prefix.size() - suffix.size());
    const std::size_t dash = middle.find('-');
    // Zero marks the plain form without a pid. "node12-345.sock" has the middle "12-345" and gives
    // node 12 and pid 345; in "node12.sock" there is no dash, so the whole middle is the node and
    // pid stays 0.
    node.pid = 0;
    if (dash != std::string_view::npos && !decimal_number(middle.substr(dash + 1), node.pid)) return false;
    return decimal_number(middle.substr(0, dash), node.node);
}

// While this is null the kernel's answer stands alone. A reader set here is asked after it, and
// its false makes read_peer fail.
PeerCredentialsReader credentials_reader = nullptr;

bool read_peer(int fd, uid_t& uid, gid_t& gid, pid_t& pid)
{
    ucred cred {};
    socklen_t len = sizeof cred;
    // The kernel keeps these credentials from the moment of connect, or of listen when the asking
    // side is the client, so nothing the peer sends can change them.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    uid = cred.uid;
    gid = cred.gid;
    pid = cred.pid;
    return !credentials_reader || credentials_reader(fd, uid, pid);
}

std::vector<gid_t> peer_groups(int fd, gid_t primary)
{
    std::vector<gid_t> groups {primary};
    std::vector<gid_t> more(256);
    socklen_t len = static_cast<socklen_t>(more.size() * sizeof(gid_t));
    // len goes in as the room in bytes and comes back as the bytes filled: 12 bytes of four-byte
    // ids are 3 groups. If the call fails, the peer is judged by its primary group alone.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERGROUPS, more.data(), &len) == 0)
        groups.insert(groups.end(), more.begin(), more.begin() + len / sizeof(gid_t));
    return groups;
}

} // namespace

std::string host_run_folder(std::string_view configured)
{
    if (!configured.empty()) return std::string(configured);
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime) return std::string(runtime) + "/corvchat";
    // The user's number in the name keeps the fallback folders of different users apart in the
    // shared /tmp.
    return "/tmp/corvchat-" + std::to_string(geteuid());
}

bool host_run_folder_prepare(const std::string& dir, const std::string& group, std::string& why)
{
    gid_t gid = no_group;
    // Looked up before the folder is touched, so a misspelt group leaves nothing behind on disk.
    if (!group_id(group, gid, why)) return false;
    // The sticky bit: in a folder the group may write to, only a file's
    // owner (or the folder's) may remove or rename it.
    const mode_t mode = gid == no_group ? 0700 : 01770;
    // Making it first and asking afterwards leaves no gap between a test and the mkdir. made is
    // remembered because a folder found in place is judged more strictly below than one just
    // created.
    bool made = mkdir(dir.c_str(), mode) == 0;
    if (!made && errno != EEXIST) {
        why = "cannot make console folder " + dir + ": " + error_text(errno);
        return false;
    }
    struct stat st {};
    // lstat, not stat: a link must be seen here as a link, or the tests below would judge the
    // folder it points to.
    if (lstat(dir.c_str(), &st) != 0) {
        why = refused(dir, error_text(errno));
        return false;
    }
    if (S_ISLNK(st.st_mode)) {
        why = refused(dir, "it is a symbolic link");
        return false;
    }
    if (!S_ISDIR(st.st_mode)) {
        why = refused(dir, "it is not a folder");
        return false;
    }
    // A folder root made for the group (as the Debian package makes
    // /run/corvchat) is as safe as one of the door's own: only root can change
    // it, and its sticky bit keeps any member from removing or replacing
    // another user's socket. The door cannot set its mode, and need not.
    const bool roots_for_the_group =
        st.st_uid == 0 && (st.st_mode & S_ISVTX) && gid != no_group && st.st_gid == gid;
    if (st.st_uid != geteuid() && !roots_for_the_group) {
        why = refused(dir, "it is owned by another user (uid " + std::to_string(st.st_uid) + ")" +
                               (st.st_uid == 0 ? " and is not a sticky folder of CONSOLEGROUP's group" : ""));
        return false;
    }
    if (st.st_mode & S_IWOTH) {
        why = refused(dir, "others may write to it");
        return false;
    }
    // A new folder is exempt, as its group and mode are set further down. One found in place may
    // be group-writable only for the configured group: with no group configured, mode 0770 is
    // refused.
    if (!made && (st.st_mode & S_IWGRP) && (gid == no_group || st.st_gid != gid)) {
        why = refused(dir, "its group may write to it, and CONSOLEGROUP does not name that group");
        return false;
    }
    // A folder with another owner gets this far only as root's sticky folder for the group, and
    // changing its mode would fail for this user.
    if (st.st_uid != geteuid()) return true;
    // Ours: a new one gets its mode whatever the umask; with a group, the
    // group may enter and make its own connections. A sticky bit it has is
    // kept (a door run as root in the package's folder).
    const mode_t sticky = made ? 0 : st.st_mode & S_ISVTX;
    // A folder of ours that was there before, with no group configured, is left as it is. With a
    // group, both the group and the mode are set again at each start.
    if ((made || gid != no_group) &&
        ((gid != no_group && chown(dir.c_str(), static_cast<uid_t>(-1), gid) != 0) ||
         chmod(dir.c_str(), mode | sticky) != 0)) {
        why = "cannot set the mode of console folder " + dir + ": " + error_text(errno);
        return false;
    }
    return true;
}

namespace {

// The node<N>-<pid>.sock files of doors of this node that were killed (no
// end of theirs removed them, and nobody listens): a later start of the
// node is the one moment that can tell they are dead.
void sweep_stale_sockets(const std::string& dir, int node)
{
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    // The paths are collected first and removed after closedir, so the folder does not change
    // while readdir is walking it.
    std::vector<std::string> stale;
    while (const dirent* e = readdir(d)) {
        ConsoleNode found;
        // Names without a pid are passed over: bind_at deals with a dead socket at the node's
        // plain name itself when it binds there.
        if (!parse_socket_name(e->d_name, found) || found.node != node || found.pid == 0) continue;
        const std::string path = dir + "/" + e->d_name;
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode) && try_connect(path) == ECONNREFUSED)
            stale.push_back(path);
    }
    closedir(d);
    for (const std::string& path : stale) unlink(path.c_str());
}

} // namespace

bool host_console_listen(const std::string& dir, int node, const std::string& group, ConsoleSocket& out,
                         std::string& why)
{
    out = ConsoleSocket {};
    // The number is kept in out.group, where host_console_accept later finds the group whose
    // members it admits.
    if (!group_id(group, out.group, why)) return false;
    sweep_stale_sockets(dir, node);
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        why = "cannot make a console socket: " + error_text(errno);
        return false;
    }
    std::string path = host_console_socket_path(dir, node);
    Bound bound = bind_at(fd, path, why);
    // The plain name belongs to the first door of a node. A second door for node 3 with pid 812
    // listens at node3-812.sock, and the note tells of both paths.
    if (bound == Bound::taken) {
        const std::string first = path;
        path = dir + "/node" + std::to_string(node) + "-" + std::to_string(getpid()) + ".sock";
        bound = bind_at(fd, path, why);
        if (bound == Bound::ok) out.note = "another door serves node " + std::to_string(node) + " at " + first +
                                           "; this one listens at " + path;
        else if (bound == Bound::taken) why = "console socket " + path + " is in use";
    }
    const mode_t mode = out.group == no_group ? 0600 : 0660;
    struct stat st {};
    // listen comes last on purpose: until then connections are refused, so nobody gets in before
    // the group and mode are set. stat records which file was made.
    if (bound == Bound::ok &&
        ((out.group != no_group && chown(path.c_str(), static_cast<uid_t>(-1), out.group) != 0) ||
         chmod(path.c_str(), mode) != 0 || stat(path.c_str(), &st) != 0 || listen(fd, 8) != 0)) {
        why = "cannot set up console socket " + path + ": " + error_text(errno);
        unlink(path.c_str());
        bound = Bound::failed;
    }
    if (bound != Bound::ok) {
        close(fd);
        return false;
    }
    out.fd = fd;
    out.path = path;
    // Device and inode identify the file this door made, so that host_console_close can tell it
    // from a later one of the same name.
    out.dev = st.st_dev;
    out.ino = st.st_ino;
    return true;
}

int host_console_accept(const ConsoleSocket& socket, std::string& why, ConsolePeerId& who)
{
    why.clear();
    who = ConsolePeerId {};
    int fd = -1;
    // A signal only repeats the call. With nobody waiting the non-blocking socket fails at once,
    // and the result is -1 with why left empty; a connection turned away gives -1 with why filled.
    do fd = accept4(socket.fd, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    while (fd < 0 && errno == EINTR);
    if (fd < 0) return -1;
    gid_t gid = no_group;
    if (!read_peer(fd, who.uid, gid, who.pid)) {
        why = "no peer credentials";
        close(fd);
        return -1;
    }
    // From here uid and pid are the peer's own, so a refusal may name them.
    who.known = true;
    if (!host_peer_allowed(who.uid, peer_groups(fd, gid), geteuid(), socket.group)) {
        why = "not the door's user, root or a member of its console group";
        // host_console_refuse also closes fd, so it must not be closed again here.
        host_console_refuse(fd, "this user may not attach to this door's console");
        return -1;
    }
    return fd;
}

int host_console_accept(const ConsoleSocket& socket, std::string& why)
{
    ConsolePeerId who;
    const int fd = host_console_accept(socket, why, who);
    // Wraps the other overload's reason in a full sentence. The uid and pid are printed only when
    // they were really read; an empty why means there is nothing to report.
    if (!why.empty() && who.known)
        why = "refused a console connection from uid " + std::to_string(who.uid) + " (pid " +
              std::to_string(who.pid) + "): " + why;
    else if (!why.empty())
        why = "refused a console connection: " + why;
    return fd;
}

// Takes fd over and closes it. The message is a courtesy: MSG_DONTWAIT keeps a peer that does not
// read from holding the door up, and MSG_NOSIGNAL keeps one already gone from raising SIGPIPE.
void host_console_refuse(int fd, std::string_view why)
{
    std::string out;
    proto_put_refused(out, why);
    (void)!send(fd, out.data(), out.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    close(fd);
}

void host_console_close(ConsoleSocket& socket)
{
    // The reset at the end sets fd back, so closing twice, or closing a socket that never
    // listened, does nothing.
    if (socket.fd < 0) return;
    struct stat st {};
    // A later door may have replaced the file; that one is not ours to remove.
    if (stat(socket.path.c_str(), &st) == 0 && st.st_dev == socket.dev && st.st_ino == socket.ino)
        unlink(socket.path.c_str());
    close(socket.fd);
    socket = ConsoleSocket {};
}

bool host_peer_allowed(uid_t peer_uid, const std::vector<gid_t>& peer_groups, uid_t own_uid, gid_t group)
{
    if (peer_uid == 0 || peer_uid == own_uid) return true;
    // Without a configured group, membership counts for nothing and only root and the door's own
    // user pass. With group 50, a peer in groups 100 and 50 is admitted.
    return group != no_group && std::find(peer_groups.begin(), peer_groups.end(), group) != peer_groups.end();
}

bool host_door_trusted(uid_t door_uid, uid_t folder_owner, uid_t own_uid)
{
    // The folder's owner is accepted because that user can already remove or replace the sockets
    // in it.
    return door_uid == 0 || door_uid == folder_owner || door_uid == own_uid;
}

// The client's side of the check: it asks who listens, before the client has sent anything. On
// false fd stays open and is the caller's to close.
bool host_console_check_door(int fd, const std::string& path, std::string& why)
{
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = no_group;
    pid_t pid = 0;
    if (!read_peer(fd, uid, gid, pid)) {
        why = "cannot tell who listens at " + path + " (no peer credentials)";
        return false;
    }
    const std::size_t slash = path.rfind('/');
    // A path without a slash lies in the current folder, and one such as "/node1.sock" in the
    // root; cutting at the slash would leave an empty name for the latter.
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) {
        why = "cannot check console folder " + dir + ": " + error_text(errno);
        return false;
    }
    if (host_door_trusted(uid, st.st_uid, geteuid())) return true;
    // The uid first: the monitor's note line shows the start alone.
    why = "not trusted: uid " + std::to_string(uid) + " serves " + path + ", and only the folder's owner (uid " +
          std::to_string(st.st_uid) + "), root or this user (uid " + std::to_string(geteuid()) + ") are";
    return false;
}

void host_set_peer_credentials_reader(PeerCredentialsReader reader) { credentials_reader = reader; }

// Looser than host_run_folder_prepare: stat follows a link, a group that may write is accepted,
// and the owner matters only when own_only is set, root being accepted even then.
bool host_run_folder_trusted(const std::string& dir, bool own_only, std::string& why)
{
    struct stat st {};
    if (stat(dir.c_str(), &st) != 0) {
        why = refused(dir, error_text(errno));
        return false;
    }
    if (!S_ISDIR(st.st_mode)) why = refused(dir, "it is not a folder");
    else if (st.st_mode & S_IWOTH) why = refused(dir, "others may write to it");
    else if (own_only && st.st_uid != geteuid() && st.st_uid != 0)
        why = refused(dir, "it is owned by another user (uid " + std::to_string(st.st_uid) + ")");
    else return true;
    return false;
}

std::string host_console_socket_path(const std::string& dir, int node)
{
    return dir + "/node" + std::to_string(node) + ".sock";
}

bool host_console_list(const std::string& dir, std::vector<ConsoleNode>& nodes, std::string& why)
{
    nodes.clear();
    DIR* d = opendir(dir.c_str());
    if (!d) {
        why = "cannot read console folder " + dir + ": " + error_text(errno);
        return false;
    }
    while (dirent* e = readdir(d)) {
        ConsoleNode node;
        if (!parse_socket_name(e->d_name, node)) continue;
        node.path = dir + "/" + e->d_name;
        struct stat st {};
        // Sockets are listed without being connected to, so one left by a killed door appears too;
        // connecting is what shows that nobody listens.
        if (lstat(node.path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) nodes.push_back(node);
    }
    closedir(d);
    std::sort(nodes.begin(), nodes.end(), [](const ConsoleNode& a, const ConsoleNode& b) {
        // A plain name has pid 0 and so comes before the same node's names that carry a pid.
        return a.node != b.node ? a.node < b.node : a.pid < b.pid;
    });
    return true;
}

int host_console_connect(const std::string& path, std::string& why)
{
    sockaddr_un addr;
    if (!socket_address(path, addr, why)) return -1;
    int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        why = "cannot make a socket: " + error_text(errno);
        return -1;
    }
    // The descriptor handed back stays non-blocking and belongs to the caller; why is left
    // untouched on success.
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
    const int err = errno;
    close(fd);
    switch (err) {
    case ENOENT: why = "no such node (" + path + " does not exist)"; break;
    case EACCES:
    case EPERM: why = "permission denied (" + path + ")"; break;
    // host_monitor_connect tells this case from the other failures by the text beginning with
    // "refused", so that word must stay first here and must not begin another message.
    case ECONNREFUSED: why = "refused (no door listens at " + path + ")"; break;
    case EAGAIN: why = "the door at " + path + " is busy"; break;
    default: why = path + ": " + error_text(err); break;
    }
    return -1;
}
