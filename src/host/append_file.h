// Appending a line to a log file that several nodes share.
#pragma once

#include <string_view>

// Appends bytes to the file at path (created when missing) in one write,
// under an exclusive flock, so that nodes appending at the same moment never
// interleave or lose a line. Appending starts at the end of the file, or at
// the first Ctrl-Z (1Ah) within its last 128 bytes, as DOS text files end.
// Returns 0, or the errno of the step that failed.
int host_append_locked(const char* path, std::string_view bytes);
