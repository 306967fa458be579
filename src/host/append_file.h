// Appending a line to a log file that several nodes share.
#pragma once

#include <string>
#include <string_view>

// How long an append waits for a lock that another process holds. Anyone who
// may read a log can lock it; a door that waited for ever would stop every
// node that shares the file.
constexpr int host_append_lock_wait_ms = 2000;

// Appends bytes to the file at path (created when missing) in one write,
// under an exclusive flock, so that nodes appending at the same moment never
// interleave or lose a line. Appending starts at the end of the file, or at
// the first Ctrl-Z (1Ah) within its last 128 bytes, as DOS text files end.
//
// The lock is waited for at most lock_wait_ms, in the host's wait (keys, the
// caller's line and the console are served meanwhile): EWOULDBLOCK when it
// stayed taken, EINTR when the door began to end during the wait (a stop
// signal, a hang-up) or had begun before it. Either way nothing is written.
//
// The bytes go in whole or not at all: when the write fails or falls short
// (a full disk, a file-size limit), the file is cut back to where they began,
// under the same lock, so the text reads as before and the next line starts
// clean. A file this call created is removed again then.
//
// A file this call creates gets mode 0640 (the umask may take more away),
// or 0660 and the group host_append_share_with set.
//
// A symbolic link at path is never followed (its target would get the
// Ctrl-Z rule): ELOOP. Anything else that is not a plain file (a FIFO, a
// socket, a device) is refused: ESPIPE.
//
// Returns 0, or the errno of the step that failed.
int host_append_locked(const char* path, std::string_view bytes, int lock_wait_ms = host_append_lock_wait_ms);

// The logs created from now on are shared with the group named (CONSOLEGROUP,
// whose members run doors too): 0660 and that group. Empty: none (0640).
// False when there is no such group; the logs then stay 0640.
bool host_append_share_with(const std::string& group);

// The reason an append failed, for the sysop: the system's text, or what a
// lock that stayed taken (or a wait the door's end cut short) means.
std::string host_append_error_text(int err);
