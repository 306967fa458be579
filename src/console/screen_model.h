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
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/screen_cells.h"

// How many bytes from p (n at most) come before the first control byte c
// (below 20h) whose bit c is set in stops. Eight bytes are looked at in one
// step: the bytes below 20h of a word are found at once, and only those are
// looked at one by one.
inline std::size_t run_before(const std::uint8_t* p, std::size_t n, std::uint32_t stops)
{
    auto stop = [stops](std::uint8_t c) { return c < 32 && ((stops >> c) & 1u); };
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t top3 = 0xE0E0E0E0E0E0E0E0ull;
        constexpr std::uint64_t highs = 0x8080808080808080ull;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t w;
            std::memcpy(&w, p + i, sizeof w);
            const std::uint64_t t = w & top3;
            // The high bit of each byte whose top three bits are clear.
            std::uint64_t low = ~(t | t << 1 | t << 2) & highs;
            while (low) {
                const std::size_t j = static_cast<std::size_t>(std::countr_zero(low)) / 8;
                if (stop(p[i + j])) return i + j;
                low &= low - 1;
            }
        }
    }
    for (; i < n; ++i)
        if (stop(p[i])) return i;
    return n;
}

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
    void goto_xy(int x, int y)
    {
        const int ax = x + win_x1 - 1;
        const int ay = y + win_y1 - 1;
        if (x < 1 || y < 1 || ax > win_x2 || ay > win_y2) return;
        cur_x = ax;
        cur_y = ay;
    }

    void clear_window();
    void clear_eol();
    // Foreground 0-15; 16-31 and values with bit 7 set give it blinking.
    void text_color(int colour)
    {
        const bool blink = (colour & 0x90) != 0;
        attr = static_cast<std::uint8_t>((attr & 0x70) | (colour & 0x0F) | (blink ? 0x80 : 0));
    }
    void text_background(int colour)
    {
        attr = static_cast<std::uint8_t>((attr & 0x8F) | ((colour & 0x07) << 4));
    }
    void cursor_visible(bool visible);

    void put(std::uint8_t c);
    void write(std::string_view text);
    // Bytes none of which is BEL, BS, CR or LF.
    void write_drawn(const std::uint8_t* p, std::size_t n)
    {
        // Art's runs are short and mostly end before the window's edge:
        // that case is kept small enough to be taken in line.
        if (little_endian && n - 1 < 8 && static_cast<int>(n) <= win_x2 - cur_x) {
            HostCell* out = row_to_change(cur_y) + (cur_x - 1);
            // Without a loop whose end the processor must guess: two
            // stores that overlap cover any length up to eight.
            if (n >= 4) {
                put_four(out, p, attr);
                put_four(out + (n - 4), p + (n - 4), attr);
            } else {
                out[0] = HostCell {p[0], attr};
                out[n / 2] = HostCell {p[n / 2], attr};
                out[n - 1] = HostCell {p[n - 1], attr};
            }
            cur_x += static_cast<int>(n);
            touched();
            return;
        }
        if (n != 0) write_long(p, n);
    }
    // BEL, BS, LF and CR (as bits for run_before): what write handles
    // apart from drawing.
    static constexpr std::uint32_t controls = 1u << 7 | 1u << 8 | 1u << 10 | 1u << 13;
    static constexpr bool is_control(std::uint8_t c) { return c < 32 && ((controls >> c) & 1u); }

    // Row y (absolute, 1-based), for reading.
    const HostCell* row(int y) const { return rows[order[static_cast<std::size_t>(y - 1)]]; }
    // Laid out when asked: holds until the next change.
    const HostScreen& cells() const;

private:
    HostCell* row_to_change(int y) { return rows[order[static_cast<std::size_t>(y - 1)]]; }
    void touched()
    {
        dirty = true;
        view_stale = true;
    }
    static constexpr bool little_endian = std::endian::native == std::endian::little;
    void write_long(const std::uint8_t* p, std::size_t n);
    void write_wrapping(const std::uint8_t* p, std::size_t n);
    // Four bytes as four cells in colour a (little-endian order).
    static void put_four(HostCell* out, const std::uint8_t* p, std::uint8_t a)
    {
        std::uint32_t four;
        std::memcpy(&four, p, sizeof four);
        std::uint64_t cells = four;
        cells = (cells | cells << 16) & 0x0000FFFF0000FFFFull;
        cells = (cells | cells << 8) & 0x00FF00FF00FF00FFull;
        cells |= a * 0x0100010001000100ull;
        std::memcpy(static_cast<void*>(out), &cells, sizeof cells);
    }
    // n bytes as n cells in colour a: four at a time where the byte order
    // allows, the last four overlapping the ones before.
    static void put_cells(HostCell* out, const std::uint8_t* p, std::size_t n, std::uint8_t a)
    {
        if (little_endian && n >= 4) {
            std::size_t i = 0;
            for (; i + 4 <= n; i += 4) put_four(out + i, p + i, a);
            if (i < n) put_four(out + (n - 4), p + (n - 4), a);
            return;
        }
        for (std::size_t i = 0; i < n; ++i) out[i] = HostCell {p[i], a};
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
