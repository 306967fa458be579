// Appending a line to a log file that several nodes share.
#pragma once

#include <string_view>

// Appends bytes to the file at path (created when missing) in one write,
// under an exclusive flock, so that nodes appending at the same moment never
// interleave or lose a line. Appending starts at the end of the file, or at
// the first Ctrl-Z (1Ah) within its last 128 bytes, as DOS text files end.
//
// The bytes go in whole or not at all: when the write fails or falls short
// (a full disk, a file-size limit), the file is cut back to where they began,
// under the same lock, so the text reads as before and the next line starts
// clean. A file this call created is removed again then.
//
// A symbolic link at path is never followed (its target would get the
// Ctrl-Z rule): ELOOP. Anything else that is not a plain file (a FIFO, a
// socket, a device) is refused: ESPIPE.
//
// Returns 0, or the errno of the step that failed.
int host_append_locked(const char* path, std::string_view bytes);
