// PC attributes to terminal colour pairs and attributes.
#include "host/term_style.h"

namespace {

// PC order: black, blue, green, cyan, red, magenta, brown, light grey.
constexpr short pc_to_term[8] = {
    term_black, term_blue, term_green, term_cyan, term_red, term_magenta, term_yellow, term_white,
};

} // namespace

// Capabilities the terminfo entry lacks come in as negative numbers and so fall through to none.
TermColours host_colour_mode(bool has_colours, int colours, int pairs)
{
    if (!has_colours || colours < 8 || pairs < 64) return TermColours::none;
    // Pair 0 stays the terminal's default, so pairs 1..128 need a count of at least 129; likewise
    // 65 for eight. With exactly 64, pair 0 has to be used too.
    if (colours >= 16 && pairs > 128) return TermColours::sixteen;
    if (pairs > 64) return TermColours::eight;
    return TermColours::eight_tight;
}

short host_term_colour(int pc_colour)
{
    short base = pc_to_term[pc_colour & 7];
    return static_cast<short>(pc_colour >= 8 ? base + 8 : base);
}

TermStyle host_cell_style(std::uint8_t attr, TermColours mode)
{
    int fg = attr & 0x0F;
    // Three bits only: the top bit is blink, so backgrounds are never bright.
    int bg = (attr >> 4) & 0x07;
    TermStyle s;
    s.blink = (attr & 0x80) != 0;
    switch (mode) {
    case TermColours::sixteen:
        // 1Eh (fg 14, bg 1) gives 1 + 112 + 1 = 114, which host_pair_colours takes apart again as
        // 113 / 8 = 14 and 113 % 8 = 1.
        s.pair = static_cast<short>(1 + fg * 8 + bg);
        break;
    case TermColours::eight:
        s.pair = static_cast<short>(1 + (fg & 7) * 8 + bg);
        s.bold = fg >= 8;
        break;
    case TermColours::eight_tight:
        // The XOR turns the foregrounds round so that 07h lands on pair 0; black on light grey
        // gets 7 * 8 + 7 = 63, the last one.
        s.pair = static_cast<short>(((fg & 7) ^ 7) * 8 + bg);
        s.bold = fg >= 8;
        break;
    case TermColours::none:
        s.bold = fg >= 8;
        s.reverse = bg != 0;
        break;
    }
    return s;
}

int host_pair_count(TermColours mode)
{
    switch (mode) {
    case TermColours::sixteen: return 128;
    case TermColours::eight: return 64;
    case TermColours::eight_tight: return 63;
    case TermColours::none: return 0;
    }
    return 0;
}

// Must stay the inverse of the pair formulas in host_cell_style. Bold is not in the pair, so eight
// and eight_tight only give back foregrounds 0-7.
void host_pair_colours(TermColours mode, int pair, short& fg, short& bg)
{
    int pc_fg = 0, pc_bg = 0;
    switch (mode) {
    case TermColours::sixteen:
    case TermColours::eight:
        pc_fg = (pair - 1) / 8;
        pc_bg = (pair - 1) % 8;
        break;
    case TermColours::eight_tight:
        pc_fg = (pair / 8) ^ 7;
        pc_bg = pair % 8;
        break;
    case TermColours::none:
        break;
    }
    fg = host_term_colour(pc_fg);
    bg = host_term_colour(pc_bg);
}

char host_ascii_glyph(std::uint8_t byte)
{
    if (byte >= 0x20 && byte < 0x7F) return static_cast<char>(byte);
    switch (byte) {
    case 0x00: case 0xFF: return ' ';
    case 0xB0: case 0xB1: case 0xB2: case 0xDB: case 0xDC: case 0xDD:
    case 0xDE: case 0xDF: case 0xFE: return '#';
    case 0xB3: case 0xBA: return '|';
    case 0xC4: case 0xCD: return '-';
    default: break;
    }
    // The straight lines BAh, C4h and CDh lie inside this range, so the switch has to pick them
    // out first.
    if (byte >= 0xB4 && byte <= 0xDA) return '+';
    return '?';
}
