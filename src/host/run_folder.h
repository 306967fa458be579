// The run folder and the console sockets in it: where a door serves its
// console, and how a client finds and reaches one.
//
// Principles of operation
// - The folder: CONSOLEDIR when door.ctl names one, else
//   $XDG_RUNTIME_DIR/corvchat, else /tmp/corvchat-<uid>. Door and client
//   use the same rule, so with no CONSOLEDIR they meet without options.
// - Made with mode 0700, or 01770 and the group with CONSOLEGROUP: the
//   sticky bit keeps a member of the group from removing a door's socket
//   and binding his own in its place. A folder of another owner, or one
//   others may write to (or the group, without CONSOLEGROUP), is refused:
//   whoever can write there could put a socket of their own in the door's
//   place. A sticky folder of root's whose group is CONSOLEGROUP's (the
//   Debian package's /run/corvchat) is taken as it is: only root may change
//   it, and no member may remove another's socket.
// - The socket: node<N>.sock, mode 0600 (0660 and the group with
//   CONSOLEGROUP), listening non-blocking and close-on-exec. A stale one (a
//   killed door's: connect is refused) is replaced; a live one is another
//   door's and stays: this door takes node<N>-<pid>.sock and says so.
// - Every accepted connection is checked by its peer's credentials: the
//   door's own user, root, or a member of CONSOLEGROUP. A client in turn
//   trusts a door only when the process listening runs as the folder's
//   owner, root or the client's own user: anyone else who could bind a
//   socket there (a member of the group, in a folder made without the
//   sticky bit) is not given the sysop's keys.
//
// Operations
//   host_run_folder(configured)        the folder's path by the rule above
//   host_run_folder_prepare            make it (if missing) and check it
//   host_console_listen/accept/refuse/close   the door's side
//   host_peer_allowed                  the credential rule, pure
//   host_run_folder_trusted            a client's check before it connects
//   host_door_trusted/host_console_check_door   a client's check of the
//                                      door it reached (the rule is pure)
//   host_set_peer_credentials_reader   test seam: a peer of another user
//   host_console_list/connect          the client's side (its reads and
//                                      goodbye: client_reads.h)
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "common/console_protocol.h"

// configured: CONSOLEDIR's value, empty when there is none.
std::string host_run_folder(std::string_view configured);

// group: CONSOLEGROUP's value, empty when there is none. False with why
// (naming the folder and the reason) when the folder is refused or cannot
// be made.
bool host_run_folder_prepare(const std::string& dir, const std::string& group, std::string& why);

struct ConsoleSocket {
    int fd = -1;
    std::string path;
    gid_t group = static_cast<gid_t>(-1); // CONSOLEGROUP's, when given
    std::string note; // set when the socket is not node<N>.sock, and why
    dev_t dev = 0;    // the file bound, so that only it is removed
    ino_t ino = 0;
};

// Listens on node<N>.sock in a prepared folder. False with why.
bool host_console_listen(const std::string& dir, int node, const std::string& group, ConsoleSocket& out,
                         std::string& why);
// Who is at the other end of a connection.
struct ConsolePeerId {
    uid_t uid = static_cast<uid_t>(-1);
    pid_t pid = 0;
    bool known = false; // its credentials could be read
};

// One waiting connection, non-blocking and close-on-exec, when its peer may
// attach; -1 when there is none, or with why when it was refused (closed).
// who: the peer's, for the connection taken and for the one refused.
int host_console_accept(const ConsoleSocket& socket, std::string& why, ConsolePeerId& who);
int host_console_accept(const ConsoleSocket& socket, std::string& why);
// Tells an accepted connection why it is refused, as far as its socket
// takes it now, and closes it.
void host_console_refuse(int fd, std::string_view why);
// Closes the socket and removes its file, if the file is still this one's.
void host_console_close(ConsoleSocket& socket);

// The peer's uid and groups against the door's uid and CONSOLEGROUP
// (group -1: none).
bool host_peer_allowed(uid_t peer_uid, const std::vector<gid_t>& peer_groups, uid_t own_uid, gid_t group);

// The door's uid against the folder's owner and the client's own uid: the
// one who made the folder, root, or the client itself.
bool host_door_trusted(uid_t door_uid, uid_t folder_owner, uid_t own_uid);
// The client's side of that rule on a connected socket at path (the folder
// is the one path is in). False with why, naming the socket and the uid.
bool host_console_check_door(int fd, const std::string& path, std::string& why);

// Test seam: how a connection's peer is read (SO_PEERCRED when null, the
// start value), so that a test can stand for a peer of another user
// without root. False when it cannot be read.
using PeerCredentialsReader = bool (*)(int fd, uid_t& uid, pid_t& pid);
void host_set_peer_credentials_reader(PeerCredentialsReader reader);

// Whether a client may trust the sockets in dir with its keys: not a folder
// others may write to (anyone could have put a socket there), and with
// own_only (the default folder, which is this user's) not another user's
// but root's. False with why.
bool host_run_folder_trusted(const std::string& dir, bool own_only, std::string& why);

struct ConsoleNode {
    int node = 0;
    int pid = 0; // from node<N>-<pid>.sock; 0 for node<N>.sock
    std::string path;
};

// dir/node<N>.sock: where node's door listens first.
std::string host_console_socket_path(const std::string& dir, int node);
// The console sockets in dir, by node number (node<N>.sock before the
// node's <pid> ones). False with why when the folder cannot be read.
bool host_console_list(const std::string& dir, std::vector<ConsoleNode>& nodes, std::string& why);
// A connected, close-on-exec socket, or -1 with why (no such node,
// permission denied, refused).
int host_console_connect(const std::string& path, std::string& why);
