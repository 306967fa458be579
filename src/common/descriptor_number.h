// The number of a descriptor as a BBS writes it (/H<n>, DOOR32.SYS line 2),
// and of a port: decimal digits and nothing else, nine at most. "abc" or an overflow read as 0 would make
// the door take its own standard input for the caller's line.
#pragma once

#include <string_view>

//
// The same rule reads the other small numbers the door is given as text
// (node numbers, the pid in a console socket's name): decimal_number.
inline bool decimal_number(std::string_view text, int& value)
{
    if (text.empty() || text.size() > 9) return false;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    value = n;
    return true;
}

inline bool descriptor_number(std::string_view text, int& fd) { return decimal_number(text, fd); }
