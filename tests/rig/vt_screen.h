// A real terminal emulator (libvterm) as the far end of a connection: the
// caller's ANSI terminal, or the sysop's terminal the door draws on.
// Tests feed it the bytes the door sent and ask what a person would see.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace rig {

struct VtCell {
    std::uint32_t code = ' ';  // the character's code point (0 for an empty cell)
    std::string text = " ";    // as shown: UTF-8, or the raw byte on a CP437 screen
    int fg = 7;                // PC colour 0-15 (bold or a bright index gives 8-15)
    int bg = 0;                // PC colour 0-7 (8-15 for a bright background)
    int fg_index = -1;         // the terminal's palette index, -1 for its default
    int bg_index = -1;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
};

class VtScreen {
public:
    // utf8 false: a caller's CP437 terminal: every byte is one character,
    // 80h-FFh the PC's glyphs (as luit -encoding CP437 shows them), control
    // bytes controls; row_text and VtCell::text give the bytes back as they
    // were sent, VtCell::code the glyph's code point.
    // utf8 true: a modern terminal decoding UTF-8 (the door's own output, tmux, a
    // caller with CHARSET UTF8).
    explicit VtScreen(int rows = 25, int cols = 80, bool utf8 = false);
    ~VtScreen();
    VtScreen(VtScreen&&) noexcept;
    VtScreen& operator=(VtScreen&&) noexcept;

    void feed(std::string_view bytes);
    // What the terminal would answer (device status, attributes): taken once.
    std::string take_replies();
    void resize(int rows, int cols);

    int rows() const;
    int cols() const;
    // Positions are 1-based, as on the door's console.
    VtCell cell(int row, int col) const;
    // One row, trailing blanks removed.
    std::string row_text(int row) const;
    // Every row followed by "\n", trailing blanks of each removed.
    std::string text() const;
    // First row (1-based) holding text; 0 when none does.
    int find_row(std::string_view text) const;
    // Column (1-based) where text starts on row; 0 when it is not there.
    int find_col(int row, std::string_view text) const;
    bool contains(std::string_view text) const { return find_row(text) != 0; }
    int cursor_row() const;
    int cursor_col() const;
    bool cursor_visible() const;
    int bells() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
};

// PC colour names, for readable assertions.
namespace pc {
constexpr int black = 0, blue = 1, green = 2, cyan = 3, red = 4, magenta = 5, brown = 6, light_grey = 7;
constexpr int dark_grey = 8, light_blue = 9, light_green = 10, light_cyan = 11, light_red = 12,
              light_magenta = 13, yellow = 14, white = 15;
} // namespace pc

} // namespace rig
