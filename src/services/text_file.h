// Text files as the door reads them (door.ctl and the text drop files).
//
// Principles of operation
// - A line ends at CR (an LF right after it is skipped) or at an LF alone,
//   since Linux BBSes write LF-only files. Ctrl-Z (1Ah) ends the text; after
//   the end every further line reads empty.
// - At most 255 characters of a line are kept; the rest is skipped, so a
//   10 MB line costs no more memory than a short one.
// - The file is read through a fixed buffer, never a byte per system call
//   (TextReader, which the drop files use on bytes already read).
// - A read error after opening is not hidden: it stops the reading and is
//   left in `error` for the owner to report as it must.
// - Only a regular file of at most start_file_max_bytes is read: anything
//   else is refused at the open, and a file that proves longer while it is
//   read stops there. Either way `refusal` says why, for the owner's
//   start-up error (text_file_refusal_text).
//
// Operations
//   text_file_open(file, path)  open read-only (names matched as host_open_read
//                               does); false when it cannot be opened or is
//                               refused
//   text_file_read_line(file)   the next line; empty after the end
//   text_read_line(reader, skip_lf)  the same line rule over any TextReader
//   start_file_read(path)       a start-up file whole, within the bound, or
//                               why not
//   text_file_close(file)       close (also done when the object goes away)
//   text_file_refusal_text(name, why)  the start-up error for a refused file
//   text_number(text)           the whole number a text holds, or 0
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "common/counted_string.h"
#include "services/text_reader.h"
#include "host/files.h"

// The most a start-up file (door.ctl, a drop file) may hold. The biggest
// real one is a few kilobytes; the bound only keeps something that is no
// such file from being read for ever.
constexpr std::int64_t start_file_max_bytes = 4 * 1024 * 1024;

struct TextFile {
    int fd = -1;
    std::string name;
    int error = 0;       // errno of a failed read, 0 while reads succeed
    int open_error = 0;  // errno of a failed open
    HostRefusal refusal = HostRefusal::none; // not a regular file, or too large
    bool at_end = false; // physical end, Ctrl-Z or a read error seen
    bool skip_lf = false;
    std::optional<TextReader> reader;

    TextFile() = default;
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;
    ~TextFile();
};

bool text_file_open(TextFile& file, const std::string& path);
Text text_file_read_line(TextFile& file);
// skip_lf: the last line ended at a CR, so an LF first is that line's.
Text text_read_line(TextReader& reader, bool& skip_lf);
void text_file_close(TextFile& file);
std::string text_file_refusal_text(std::string_view name, HostRefusal why);

// A start-up file read whole: its bytes once `opened`, a failed open
// (open_error), a refusal at the open or while reading, or a read error.
struct StartFileBytes {
    std::string bytes;
    bool opened = false;
    int open_error = 0;
    HostRefusal refusal = HostRefusal::none;
    int read_error = 0;
};
StartFileBytes start_file_read(const std::string& path);

// Optional blanks, an optional sign, then decimal digits or "$" and
// hexadecimal digits, filling the rest of the text. Anything else, and a
// value outside the signed 32-bit range, reads as 0.
std::int32_t text_number(std::string_view text);
