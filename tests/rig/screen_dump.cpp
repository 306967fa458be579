/*
 * Parses a screen dump into text rows and a grid of attributes, then answers questions about them.
 * read_screen_dump does the parsing. The queries take 1-based positions and check them against
 * what was really parsed, so they also work on a partial dump; ok marks a complete one.
 */
#include "rig/screen_dump.h"

#include <cstdlib>
#include <sstream>

#include "rig/temp_dir.h"

namespace rig {

std::string ScreenDump::row(int n) const
{
    return n >= 1 && n <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(n - 1)] : std::string();
}

std::string ScreenDump::text() const
{
    std::string out;
    for (const std::string& r : rows) out += r + "\n";
    return out;
}

int ScreenDump::count(std::string_view needle) const
{
    // Each search resumes one byte after the last hit, so "aa" in "aaa" counts 2. An empty needle
    // counts 0.
    int n = 0;
    for (const std::string& r : rows)
        for (std::size_t at = r.find(needle); !needle.empty() && at != std::string::npos; at = r.find(needle, at + 1)) ++n;
    return n;
}

int ScreenDump::find_row(std::string_view needle) const
{
    for (std::size_t i = 0; i < rows.size(); ++i)
        if (rows[i].find(needle) != std::string::npos) return static_cast<int>(i) + 1;
    return 0;
}

int ScreenDump::attr(int row, int col) const
{
    if (row < 1 || row > static_cast<int>(attrs.size())) return -1;
    const std::vector<int>& r = attrs[static_cast<std::size_t>(row - 1)];
    if (col < 1 || col > static_cast<int>(r.size())) return -1;
    return r[static_cast<std::size_t>(col - 1)];
}

ScreenDump read_screen_dump(const std::string& path)
{
    ScreenDump d;
    std::istringstream in(read_file(path));
    std::string line;
    bool in_attrs = false;
    while (std::getline(in, line)) {
        if (!in_attrs && line == "--") {
            in_attrs = true;
            continue;
        }
        if (!in_attrs) {
            d.rows.push_back(line);
            continue;
        }
        std::vector<int> cells;
        std::istringstream runs(line);
        std::string run;
        while (runs >> run) {
            std::size_t star = run.find('*');
            // A run without a star ends the parse with ok still false; the attribute row in
            // progress is dropped, earlier ones stay.
            if (star == std::string::npos) return d;
            int a = static_cast<int>(std::strtol(run.substr(0, star).c_str(), nullptr, 16));
            int n = std::atoi(run.c_str() + star + 1);
            // "1F*3" appends the value 31 three times, one entry per column.
            cells.insert(cells.end(), static_cast<std::size_t>(n), a);
        }
        d.attrs.push_back(cells);
    }
    // An unreadable file parses as empty text and so ends here with ok false.
    d.ok = in_attrs && d.rows.size() == 25 && d.attrs.size() == 25;
    return d;
}

std::string console_rows(const std::string& text)
{
    // Newlines go only between rows: 80 characters give one row without a newline, 81 give two
    // rows with one.
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += 80) {
        std::string row = text.substr(at, 80);
        while (!row.empty() && row.back() == ' ') row.pop_back();
        out += row + (at + 80 < text.size() ? "\n" : "");
    }
    return out;
}

} // namespace rig
