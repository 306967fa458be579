// What the drop-file readers share: the path rule, reading the numbered lines
// of a text drop file, the 128-byte PCBoard record, and the COM-port text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/counted_string.h"
#include "dropfile/dropfile.h"

// drop_file_dir followed directly by the name.
std::string drop_path(const DropFileFields& f, std::string_view name);

// Lines 1..count of a text drop file (index 0 unused; lines past the end read
// empty). A file that cannot be opened: a start-up error naming its full
// path and the reason; one that is not a regular file or is too large: a
// start-up error naming it and why.
// A read error after opening ends the program as a fatal file error.
std::vector<Text> drop_read_lines(const DropFileFields& f, std::string_view name, int count);

using PcbRecord = std::array<std::uint8_t, 128>;

// The first 128 bytes of a PCBoard record file, opened read-only and refused
// as drop_read_lines refuses. A shorter file or a read error ends the
// program as a fatal file error.
PcbRecord drop_read_record(const DropFileFields& f, std::string_view name);

// The port of a text such as "COM1": its fourth character as a digit; a bare
// number (some BBSes write "1") is taken whole; a shorter text gives 0.
std::uint8_t drop_com_port(std::string_view text);

// split_name into two fields of any capacity (each cut to it).
template <std::size_t N>
void drop_split_name(std::string_view text, std::size_t limit, bool nul_is_separator,
                     CountedString<N>& first, CountedString<N>& last)
{
    Text a, b;
    split_name(text, limit, nul_is_separator, a, b);
    first = a;
    last = b;
}

// The text without its trailing blanks.
std::string_view drop_trim_right(std::string_view text);
