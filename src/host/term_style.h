// How a PC cell looks on a terminal: colour pairs, bold/blink, and a
// plain-ASCII stand-in for glyphs the terminal's character set cannot show.
//
// Pure: the renderer asks the terminfo entry what the terminal can do once,
// picks a TermColours mode, and maps every attribute through host_cell_style.
#pragma once

#include <cstdint>

// sixteen: colours 8-15 are the bright ones (pairs 1..128).
// eight: bright foregrounds are bold + colour (pairs 1..64).
// eight_tight: a terminal with exactly 64 pairs; light grey on black is
//   pair 0 (the terminal's default) and the rest fill 1..63.
// none: no colours; bold for bright, reverse for a coloured background.
enum class TermColours { none, eight_tight, eight, sixteen };

// Terminal colour numbers (terminfo's setaf order); 8-15 are the bright ones.
enum TermColour : short {
    term_black = 0, term_red = 1, term_green = 2, term_yellow = 3,
    term_blue = 4, term_magenta = 5, term_cyan = 6, term_white = 7,
};

TermColours host_colour_mode(bool has_colours, int colours, int pairs);

struct TermStyle {
    short pair = 0;
    bool bold = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const TermStyle&) const = default;
};
TermStyle host_cell_style(std::uint8_t attr, TermColours mode);

// Highest pair number the mode uses (0 for none).
int host_pair_count(TermColours mode);
// The terminal colours of a pair the mode uses: pair 0 is the terminal's
// default colours, which the mode takes for light grey on black.
void host_pair_colours(TermColours mode, int pair, short& fg, short& bg);
// Terminal colour number of PC colour 0-15 (8-15 only where sixteen exist).
short host_term_colour(int pc_colour);

// An ASCII character that stands for a CP437 glyph (lines, blocks, shades
// keep their shape roughly; the rest is '?').
char host_ascii_glyph(std::uint8_t byte);
