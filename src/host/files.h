// Reading files: name matching and plain descriptor reads.
//
// Principles of operation
// - BBSes and sysops name files in whatever case DOS taught them, while Linux
//   names are case-sensitive. A name that does not exist exactly is matched
//   without regard to letter case against the entries of its directory (only
//   the last component; the directory part is taken as given).
// - Directories are never "files": host_open_read refuses them (EISDIR),
//   because open(O_RDONLY) on a directory succeeds on Linux.
// - Reads retry EINTR; nothing else is hidden from the caller.
//
// Operations
//   host_resolve_name(path)    the exact name if it exists, else a
//                              case-insensitive match in its directory,
//                              else the name unchanged
//   host_open_read(path)       resolve, open read-only: fd, or -1 and errno
//   host_read(fd, buf, n)      read() retrying EINTR: count, 0 at end, -1
//   host_close(fd)             close a descriptor from host_open_read
//   host_is_regular_file(path) true when the (resolved) name is a plain file
//   host_error_text(err)       the system's message for an errno value
#pragma once

#include <cstddef>
#include <string>

std::string host_resolve_name(const std::string& path);
int host_open_read(const std::string& path);
long host_read(int fd, void* buffer, std::size_t count);
void host_close(int fd);
bool host_is_regular_file(const std::string& path);
std::string host_error_text(int err);
