// The screen model: window, cursor, colour, writing in runs, scrolling.
#include "console/screen_model.h"

#include <algorithm>
#include <cstring>

// The corners are checked before anything is assigned, so a refused call keeps the cursor as well.
// An accepted one homes the cursor, since its old place may lie outside the new window.
void ScreenModel::window(int x1, int y1, int x2, int y2)
{
    if (x1 < 1 || y1 < 1 || x2 > HOST_COLS || y2 > HOST_ROWS || x1 > x2 || y1 > y2) return;
    win_x1 = x1;
    win_y1 = y1;
    win_x2 = x2;
    win_y2 = y2;
    cur_x = x1;
    cur_y = y1;
}

void ScreenModel::clear_window()
{
    fill(win_y1, win_y2, win_x1, win_x2);
    cur_x = win_x1;
    cur_y = win_y1;
}

void ScreenModel::clear_eol() { fill(cur_y, cur_y, cur_x, win_x2); }

void ScreenModel::cursor_visible(bool visible)
{
    // Only the redraw flag is raised, and only on a real change: no cell differs, so the laid-out
    // view stays valid.
    if (cursor_shown != visible) dirty = true;
    cursor_shown = visible;
}

void ScreenModel::put(std::uint8_t c)
{
    switch (c) {
    case 7: ++bells; return;
    case 8:
        if (cur_x > win_x1) --cur_x;
        return;
    case 13: cur_x = win_x1; return;
    case 10: line_feed(); return;
    default: write_drawn(&c, 1); return;
    }
}

void ScreenModel::write(std::string_view text)
{
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        // For "AB", CR, "C" the first pass finds n = 2, draws "AB" and hands the CR to put; the
        // second draws "C". When a control byte comes first n is 0, which write_drawn ignores.
        const std::size_t n = run_before(p, static_cast<std::size_t>(end - p), controls);
        write_drawn(p, n);
        p += n;
        if (p < end) put(*p++);
    }
}

void ScreenModel::write_long(const std::uint8_t* p, std::size_t n)
{
    // The bound is one less than the cells left, so a run that fills the row exactly goes to
    // write_wrapping, which moves the cursor on. With cur_x 78 and win_x2 80, two bytes are drawn
    // here and three are not.
    if (static_cast<int>(n) <= win_x2 - cur_x) {
        put_cells(row_to_change(cur_y) + (cur_x - 1), p, n, attr);
        cur_x += static_cast<int>(n);
        touched();
        return;
    }
    write_wrapping(p, n);
}

void ScreenModel::write_wrapping(const std::uint8_t* p, std::size_t n)
{
    touched();
    const std::uint8_t a = attr;
    // With cur_x 79, win_x2 80 and five bytes, two fill the row and three start the next. The row
    // is looked up again on each pass, because line_feed may have scrolled and turned the index.
    while (n > 0) {
        // As far as the window's right edge in one copy; then the next row.
        const auto room = static_cast<std::size_t>(win_x2 - cur_x + 1);
        const std::size_t k = std::min(room, n);
        put_cells(row_to_change(cur_y) + (cur_x - 1), p, k, a);
        p += k;
        n -= k;
        if (k < room) {
            cur_x += static_cast<int>(k);
        } else {
            cur_x = win_x1;
            line_feed();
        }
    }
}

const HostScreen& ScreenModel::cells() const
{
    if (view_stale) {
        for (int y = 1; y <= HOST_ROWS; ++y) std::memcpy(view[y - 1], row(y), sizeof view[0]);
        view_stale = false;
    }
    return view;
}

void ScreenModel::fill(int y1, int y2, int x1, int x2)
{
    // Four blanks at a time from one 8-byte pattern: a fill of 2-byte
    // cells otherwise goes through the stack at every step.
    const HostCell four[4] = {{' ', attr}, {' ', attr}, {' ', attr}, {' ', attr}};
    std::uint64_t pattern;
    std::memcpy(&pattern, four, sizeof pattern);
    for (int y = y1; y <= y2; ++y) {
        HostCell* out = row_to_change(y) + (x1 - 1);
        const int n = x2 - x1 + 1;
        if (n == HOST_COLS) {
            // A whole row, as every scroll of a full-width window clears:
            // a count known here lets the stores go out wide and unrolled.
            for (int x = 0; x < HOST_COLS; x += 4) std::memcpy(static_cast<void*>(out + x), &pattern, sizeof pattern);
            continue;
        }
        int x = 0;
        for (; x + 4 <= n; x += 4) std::memcpy(static_cast<void*>(out + x), &pattern, sizeof pattern);
        for (; x < n; ++x) out[x] = four[0];
    }
    touched();
}

void ScreenModel::line_feed()
{
    if (cur_y < win_y2)
        ++cur_y;
    else
        scroll_up();
}

void ScreenModel::scroll_up()
{
    if (win_x1 == 1 && win_x2 == HOST_COLS) {
        // Whole rows: the top row of the window becomes its new bottom row.
        const std::uint8_t top = order[static_cast<std::size_t>(win_y1 - 1)];
        std::memmove(&order[static_cast<std::size_t>(win_y1 - 1)], &order[static_cast<std::size_t>(win_y1)],
                     static_cast<std::size_t>(win_y2 - win_y1));
        order[static_cast<std::size_t>(win_y2 - 1)] = top;
    } else {
        const std::size_t width = static_cast<std::size_t>(win_x2 - win_x1 + 1) * sizeof(HostCell);
        for (int y = win_y1; y < win_y2; ++y)
            std::memmove(row_to_change(y) + (win_x1 - 1), row(y + 1) + (win_x1 - 1), width);
    }
    fill(win_y2, win_y2, win_x1, win_x2);
}
