// The sysop's screen as one value: 80x25 cells of (CP437 byte, PC attribute),
// the output window over them, the cursor, the current colour, whether the
// cursor shows, the BELs written and whether the cells changed since they
// were drawn. A value-initialised model ({}) is the screen at program start.
//
// Pure: nothing here calls the host, checks a signal or draws. A BEL is
// counted; the console that owns the model rings the terminal for it.
//
// Writing (put, write, write_drawn): BEL counts, BS moves left (not past the
// window's left edge), CR goes to the window's left edge, LF one row down;
// other bytes are drawn. After the right edge writing goes on at the next
// row; below the bottom row the window scrolls up. A run of drawn bytes is
// copied into its row in one step.
//
// Rows are kept through an index, so a window as wide as the screen scrolls
// by turning the index rather than moving its cells; cells() lays them out
// as a HostScreen when asked.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/terminal.h"

struct ScreenModel {
    // Absolute, 1-based; the cursor always lies inside the window.
    int win_x1 = 1, win_y1 = 1, win_x2 = HOST_COLS, win_y2 = HOST_ROWS;
    int cur_x = 1, cur_y = 1;
    std::uint8_t attr = 0x07;
    bool cursor_shown = true;
    int bells = 0;
    bool dirty = true;

    // Absolute corners; bad corners leave the window unchanged.
    void window(int x1, int y1, int x2, int y2);
    // Window-relative, 1-based; a position outside the window is ignored.
    int where_x() const { return cur_x - win_x1 + 1; }
    int where_y() const { return cur_y - win_y1 + 1; }
    void goto_xy(int x, int y);

    void clear_window();
    void clear_eol();
    // Foreground 0-15; 16-31 and values with bit 7 set give it blinking.
    void text_color(int colour);
    void text_background(int colour);
    void cursor_visible(bool visible);

    void put(std::uint8_t c);
    void write(std::string_view text);
    // Bytes none of which is BEL, BS, CR or LF.
    void write_drawn(const std::uint8_t* p, std::size_t n);
    // BEL, BS, LF or CR: what write handles apart from drawing.
    static constexpr bool is_control(std::uint8_t c) { return c <= 13 && ((0x2580u >> c) & 1u); }

    // Row y (absolute, 1-based), for reading.
    const HostCell* row(int y) const { return rows[order[static_cast<std::size_t>(y - 1)]]; }
    const HostScreen& cells() const;

private:
    HostCell* row_to_change(int y) { return rows[order[static_cast<std::size_t>(y - 1)]]; }
    void touched()
    {
        dirty = true;
        view_stale = true;
    }
    void fill(int y1, int y2, int x1, int x2);
    void line_feed();
    void scroll_up();

    static constexpr std::array<std::uint8_t, HOST_ROWS> identity()
    {
        std::array<std::uint8_t, HOST_ROWS> a {};
        for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i);
        return a;
    }

    HostCell rows[HOST_ROWS][HOST_COLS];
    // Screen row y is rows[order[y - 1]].
    std::array<std::uint8_t, HOST_ROWS> order = identity();
    mutable HostScreen view;
    mutable bool view_stale = true;
};
