// Reading files: name matching and plain descriptor reads.
//
// Principles of operation
// - BBSes and sysops name files in whatever case DOS taught them, while Linux
//   names are case-sensitive. A name that does not exist exactly is matched
//   without regard to letter case against the entries of its directory (only
//   the last component; the directory part is taken as given).
// - Directories are never "files": host_open_read refuses them (EISDIR),
//   because open(O_RDONLY) on a directory succeeds on Linux.
// - Only a regular file is ever read. A FIFO would block the open until a
//   writer came, and a device such as /dev/zero never ends, so either would
//   hang the door where no signal is taken. Opening never blocks
//   (O_NONBLOCK, and a device is not even opened when stat already shows
//   it), and what the descriptor turns out to be is checked with fstat.
// - A caller that reads a file whole can give a size bound: a bigger file
//   is refused at the open instead of being read for ever.
// - Reads retry EINTR; nothing else is hidden from the caller.
//
// Operations
//   host_resolve_name(path)    the exact name if it exists, else a
//                              case-insensitive match in its directory,
//                              else the name unchanged
//   host_open_read(path, max)  resolve, open read-only a regular file of at
//                              most max bytes (0: any size): the descriptor,
//                              or why not (errno is err when err is set)
//   host_read(fd, buf, n)      read() retrying EINTR: count, 0 at end, -1
//   host_write_all(fd, text)   the whole text written (EINTR and short
//                              writes retried), or false
//   host_replace_whole(path, text, mode, why, group, without_group)
//                              text written to a new file beside path and
//                              renamed over it (no link followed), so that a
//                              reader sees the old text or the new, never
//                              part; mode given with group, or without_group
//                              where the group cannot be given
//   host_close(fd)             close a descriptor from host_open_read
//   host_is_regular_file(path) true when the (resolved) name is a plain file
//   host_error_text(err)       the system's message for an errno value
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <sys/types.h>

// Why host_open_read refused a name it found.
enum class HostRefusal {
    none,        // opened, or the open itself failed (see err)
    not_regular, // a FIFO, a device or a socket
    too_large,   // a regular file above the size bound
};

struct HostOpened {
    int fd = -1;           // read-only descriptor, or -1
    int err = 0;           // errno of a failed open (EISDIR for a directory); 0 otherwise
    HostRefusal refusal = HostRefusal::none;
};

std::string host_resolve_name(const std::string& path);
HostOpened host_open_read(const std::string& path, std::int64_t max_bytes = 0);
long host_read(int fd, void* buffer, std::size_t count);
bool host_write_all(int fd, const std::string& text);
bool host_replace_whole(const std::string& path, const std::string& text, mode_t mode, std::string& why,
                        gid_t group = static_cast<gid_t>(-1), mode_t without_group = 0600);
void host_close(int fd);
bool host_is_regular_file(const std::string& path);
std::string host_error_text(int err);
