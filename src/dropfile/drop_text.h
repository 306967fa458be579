// What the drop-file readers share: the numbered lines of a text drop file,
// the 128-byte PCBoard record, and the COM-port text.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/counted_string.h"
#include "dropfile/dropfile.h"

// Lines 1..count of a text drop file's bytes (index 0 unused; lines past
// the end, or past a Ctrl-Z, read empty), by the door's text-line rule.
std::vector<Text> drop_lines(std::string_view bytes, int count);

using PcbRecord = std::array<std::uint8_t, 128>;

// The first 128 bytes of a PCBoard record file; false when it has fewer.
bool drop_record(std::string_view bytes, PcbRecord& record);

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
