// The sysop's final screen as the door writes it at its end when
// CORVCHAT_SCREEN_DUMP names a file: 25 text rows (UTF-8, trailing blanks
// cut), a line "--", then 25 rows of attribute runs "AA*n" (hex PC
// attribute, count). Works with no terminal at all.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace rig {

struct ScreenDump {
    bool ok = false;               // the file was there and well formed
    std::vector<std::string> rows; // rows[0] is row 1
    std::vector<std::vector<int>> attrs; // attrs[row-1][col-1]

    // Row n (1-based) or empty.
    std::string row(int n) const;
    // The whole text, rows joined by "\n".
    std::string text() const;
    // How often text occurs on the screen (within rows).
    int count(std::string_view text) const;
    bool contains(std::string_view text) const { return count(text) > 0; }
    int find_row(std::string_view text) const;
    // PC attribute of a cell (1-based), -1 outside.
    int attr(int row, int col) const;
    int fore(int row, int col) const { return attr(row, col) < 0 ? -1 : attr(row, col) & 0x0F; }
    int back(int row, int col) const { return attr(row, col) < 0 ? -1 : (attr(row, col) >> 4) & 0x07; }
};

ScreenDump read_screen_dump(const std::string& path);

// One line of text as the 80-column console shows it: 80 characters a row,
// the next row after, each row without trailing blanks (as dumps have it).
std::string console_rows(const std::string& text);

} // namespace rig
