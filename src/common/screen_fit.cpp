// The door's screen on a smaller terminal: the notice, the rows around the
// cursor, the status line.
#include "common/screen_fit.h"

#include <algorithm>
#include <vector>

namespace {

// Reverse video: the notice is the client's own words, not the door's.
constexpr std::uint8_t notice_attr = 0x70;
constexpr int status_row = HOST_ROWS - 1;

// The notice as rows of at most cols characters: whole, or broken after
// its semicolon, each piece cut where it still does not fit.
std::vector<std::string> notice_lines(const std::string& text, int cols)
{
    const auto width = static_cast<std::size_t>(cols);
    if (text.size() <= width) return {text};
    const std::size_t semi = text.find("; ");
    std::vector<std::string> lines {text.substr(0, semi + 1), text.substr(semi + 2)};
    for (std::string& line : lines) line.resize(std::min(line.size(), width));
    return lines;
}

// The first of count rows or columns out of total that keeps at in the middle.
int centred(int at, int count, int total) { return std::clamp(at - count / 2, 0, std::max(total - count, 0)); }

} // namespace

std::string screen_fit_notice(int rows, int cols)
{
    return "this terminal is " + std::to_string(cols) + "x" + std::to_string(rows) + "; the node's screen is " +
           std::to_string(HOST_COLS) + "x" + std::to_string(HOST_ROWS);
}

FittedScreen screen_fit(const HostScreen& screen, int cursor_col, int cursor_row, bool cursor_visible, int rows,
                        int cols)
{
    FittedScreen fit;
    if (rows >= HOST_ROWS && cols >= HOST_COLS) {
        std::copy(&screen[0][0], &screen[0][0] + HOST_ROWS * HOST_COLS, &fit.cells[0][0]);
        fit.cursor_col = cursor_col;
        fit.cursor_row = cursor_row;
        fit.cursor_visible = cursor_visible;
        return fit;
    }
    const std::string told = screen_fit_notice(rows, cols);
    rows = std::clamp(rows, 1, HOST_ROWS);
    cols = std::clamp(cols, 1, HOST_COLS);

    std::vector<std::string> notice = notice_lines(told, cols);
    bool status = true;
    int body = rows - static_cast<int>(notice.size()) - 1;
    if (body < 1) {
        notice.clear();
        body = rows - 1;
    }
    if (body < 1) {
        status = false;
        body = rows;
    }
    body = std::min(body, status_row);

    // A cursor on the status line (as the door leaves it while drawing
    // that line) keeps the rows above it in view.
    const int cursor_at = std::min(cursor_row, status_row - 1);
    fit.first_row = centred(cursor_at, body, status_row);
    fit.first_col = cursor_col < cols ? 0 : centred(cursor_col, cols, HOST_COLS);
    fit.notice_rows = static_cast<int>(notice.size());

    for (int r = 0; r < fit.notice_rows; ++r) {
        const std::string& line = notice[static_cast<std::size_t>(r)];
        for (int c = 0; c < cols; ++c)
            fit.cells[r][c] =
                HostCell {static_cast<std::uint8_t>(c < static_cast<int>(line.size()) ? line[c] : ' '), notice_attr};
    }
    for (int r = 0; r < body; ++r)
        for (int c = 0; c < cols; ++c) fit.cells[fit.notice_rows + r][c] = screen[fit.first_row + r][fit.first_col + c];
    if (status)
        for (int c = 0; c < cols; ++c) fit.cells[rows - 1][c] = screen[status_row][c];

    const int shown_row = cursor_row - fit.first_row;
    const int shown_col = cursor_col - fit.first_col;
    fit.cursor_visible = cursor_visible && shown_row >= 0 && shown_row < body && shown_col >= 0 && shown_col < cols;
    fit.cursor_row = fit.notice_rows + shown_row;
    fit.cursor_col = shown_col;
    return fit;
}
