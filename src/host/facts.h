// What `corvchat --check` tells a sysop about the world the door would start
// in: what a descriptor or a path is, the controlling terminal, and where
// the sysop's console would go.
//
// Principles of operation
// - Facts only: fstat, stat, access, fcntl, isatty, getsockopt and /proc.
//   Nothing is opened that could notice it: never a serial device (opening
//   one raises DTR), never /dev/tty. The controlling terminal is read from
//   /proc/self/stat instead.
// - The console's choice is host_term_choose (term_select.h) fed with these
//   facts, so --check and a start follow the one rule.
//
// Operations
//   host_fd_facts(fd)          what descriptor fd is (kind, name, device)
//   host_path_facts(path)      what a path is, and whether it could be opened
//                              for reading and writing (access)
//   host_kind_words, host_describe  those facts in words
//   host_node_is_line(kind)    whether such a node can carry a caller
//   host_controlling_tty()     the process's controlling terminal, if any
//   host_term_foresee(line)    where the console would go, and why
//   host_foresee_sysop_terminal(fd, f)  host_is_sysop_terminal(fd) as it
//                              would answer with the console placed as f says
//   host_absolute_path(path)   path made absolute against the working folder
//   host_append_refusal(path)  why a log could not be appended to as the
//                              door appends (host_append_locked), or empty
//   host_folder_refusal(path)  why a folder could not be made or written
//                              in, or empty
//   host_run_folder_trust_note(dir)  why another user's clients would not
//                              trust this door there, or empty
#pragma once

#include <cstdint>
#include <string>

#include "host/term_select.h"

enum class HostNodeKind {
    missing,     // a path that does not exist, a descriptor that is not open
    regular,
    directory,
    fifo,        // a pipe or a named pipe
    socket,
    pty,         // the slave side of a pty (/dev/pts/N)
    serial,      // a serial port (ttyS, ttyUSB, ttyACM, ttyAMA)
    terminal,    // another terminal: a virtual console, /dev/tty
    null_device, // /dev/null
    char_device, // any other character device
    block_device,
    other,
};

struct HostNodeFacts {
    HostNodeKind kind = HostNodeKind::missing;
    int err = 0;              // why missing (errno)
    std::string name;         // a descriptor: what /proc/self/fd/n names ("pipe:[7]", a path)
    std::string socket_kind;  // a socket: "Unix stream", "TCP", "UDP", ...
    bool controlling = false; // a descriptor on the process's controlling terminal
    std::uint64_t device = 0; // a character device's number; 0 otherwise
    bool read_write = false;  // a path: access(R_OK | W_OK) allows both
    int access_err = 0;       // a path: why not
};

HostNodeFacts host_fd_facts(int fd);
HostNodeFacts host_path_facts(const std::string& path);
// What a node is, in a few words ("a regular file"), for a line that has
// already named it (a device path).
std::string host_kind_words(HostNodeKind kind);
// What a descriptor is, with the name it goes by where that tells more
// ("a directory, /srv/bbs").
std::string host_describe(const HostNodeFacts& facts);
// A kind that can carry a caller: a terminal, a socket or a pipe. A
// regular file, a folder or /dev/null reads as a hang-up at once instead.
bool host_node_is_line(HostNodeKind kind);

struct HostTtyFacts {
    bool present = false;
    std::uint64_t device = 0;
    std::string name; // /dev/pts/3, or "device major:minor" when no name was found
};
HostTtyFacts host_controlling_tty();

struct HostConsoleForesight {
    TermChoice choice = TermChoice::headless;
    TermProbe probe;
    HostNodeFacts in, out; // stdin, stdout
    HostTtyFacts tty;      // the controlling terminal
};
HostConsoleForesight host_term_foresee(bool stdio_is_line);
bool host_foresee_sysop_terminal(int fd, const HostConsoleForesight& foresight);

std::string host_absolute_path(const std::string& path);

// Judged with lstat and access alone, nothing is made or written: a link is
// never followed and anything but a plain file is refused, as the append
// does; a missing file needs a folder it can be made in.
std::string host_append_refusal(const std::string& path);
// A folder that is a link or no folder, or cannot be written in; a missing
// one needs a parent it can be made in.
std::string host_folder_refusal(const std::string& path);
// A run folder this door could use but whose owner is another user (root's
// /run/corvchat, say): another user's --attach and --monitor trust only a
// door of the folder's owner, root or their own user, so they would refuse
// this one. Empty when they would trust it, or when the folder is not there.
std::string host_run_folder_trust_note(const std::string& dir);
