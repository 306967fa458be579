// Unread notes as the monitor keeps them: what it has read of each door
// folder's notes.log, and the notes after that.
//
// Principles of operation
// - Pure: the host reads the bytes (under a shared lock, so a note being
//   written is never half seen) and the state file; this decides.
// - A folder is remembered with the byte offset read up to and the inode of
//   notes.log then. A file of another inode, or one now shorter than the
//   offset, was replaced or emptied: it is read again from its start.
// - A note begins at a line whose first character is a digit (its header:
//   time, "node", the number, the caller); its "  reason: " and "  > "
//   lines follow; an empty line ends it. Only whole lines count: bytes
//   after the last newline are left for the next read.
// - The state file has one line per folder: offset, inode, folder (the
//   folder last, to the line's end). A line that does not read so is left
//   out; a folder with a newline in it is never stored.
//
// Operations
//   notes_read_from     where to read a folder's notes.log from
//   notes_parse         the notes in text read from there; the whole lines' end
//   notes_state_text    the state file's text
//   notes_state_parse   the state file read back
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct NotesMark {
    std::string folder;
    std::uint64_t offset = 0;
    std::uint64_t inode = 0;
    bool operator==(const NotesMark&) const = default;
};

struct UnreadNote {
    std::string header; // the header line as written (UTF-8)
    std::string reason;
    std::vector<std::string> lines; // what the caller typed, "  > " taken off
    bool operator==(const UnreadNote&) const = default;
};

std::uint64_t notes_read_from(const NotesMark& mark, std::uint64_t inode, std::uint64_t size);
// whole: the bytes of text up to and with its last newline.
std::vector<UnreadNote> notes_parse(std::string_view text, std::size_t& whole);

std::string notes_state_text(const std::vector<NotesMark>& marks);
std::vector<NotesMark> notes_state_parse(std::string_view text);
