// Notes a caller leaves for the sysop when nobody answered the page.
//
// notes.log, in the door's folder, is UTF-8 text shared by every node; each
// note is one block, appended with one locked write (whole or not at all):
//
//   2026-12-24T18:03:07+01:00 node 2 ANN LEE
//     reason: Need help with the door
//     > first line the caller typed
//     > second line
//   (an empty line)
//
// The header is the call log's line form with the caller's name as the
// event: the time, "node", the node number, then the name to the line's end.
// It alone starts at the first column; "  reason: " and "  > " lines belong
// to the header above them (a note's lines are never empty), and the empty
// line ends the block. A note has one to three text lines. The caller's
// characters are CP437 stored as UTF-8, control characters as their glyphs,
// so a note never breaks the block's shape.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/counted_string.h"

struct HostTime;

inline constexpr const char* notes_file_name = "notes.log";
// A note's lines at most, and the characters of one.
inline constexpr int note_max_lines = 3;
inline constexpr int note_line_length = 70;

// The note's block as notes.log stores it; the caller's name, the reason and
// the lines are CP437.
std::string note_block(const HostTime& when, int node, std::string_view caller, std::string_view reason,
                       const std::vector<Text>& lines);
// Appends the calling node's note (its caller's name, this moment) to
// notes.log and tells the call log; 0, or the error number of the append.
int door_append_note(const Text& reason, const std::vector<Text>& lines);
