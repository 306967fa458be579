// Frames written with the terminfo entry's strings (libtinfo alone).
#include "host/term_paint.h"

#include <term.h>

#include "host/term_style.h"

namespace {

// A string capability, empty when the entry has none.
std::string cap(const char* name)
{
    const char* s = tigetstr(name);
    if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
    return s;
}

bool flag(const char* name) { return tigetflag(name) > 0; }

// A parameterised string with its numbers in, empty when the entry has none.
template <typename... Numbers> std::string with(const std::string& format, Numbers... numbers)
{
    if (format.empty()) return {};
    const char* s = tiparm(format.c_str(), numbers...);
    return s ? s : "";
}

// setf and setb number the colours blue-first (BGR), setaf and setab
// red-first (RGB).
int bgr_of(int colour) { return (colour & 8) | ((colour & 1) << 2) | (colour & 2) | ((colour & 4) >> 2); }

// Each PC attribute as the terminal's strings: everything off, then bold,
// blink, reverse and the colours the mode gives it.
void build_attributes(TermPaint& p)
{
    const std::string setaf = cap("setaf"), setab = cap("setab"), setf = cap("setf"), setb = cap("setb");
    const bool ansi_colours = !setaf.empty() && !setab.empty();
    const bool has_colours = ansi_colours || (!setf.empty() && !setb.empty());
    const TermColours mode = host_colour_mode(has_colours, tigetnum("colors"), tigetnum("pairs"));
    const std::string bold = cap("bold"), blink = cap("blink"), rev = cap("rev");
    for (int a = 0; a < 256; ++a) {
        const TermStyle st = host_cell_style(static_cast<std::uint8_t>(a), mode);
        std::string s = p.sgr0;
        if (st.bold) s += bold;
        if (st.blink) s += blink;
        if (st.reverse) s += rev;
        if (mode == TermColours::eight_tight && st.pair == 0) {
            s += p.op; // the terminal's own colours, taken for grey on black
        } else if (mode != TermColours::none) {
            short fg = 0, bg = 0;
            host_pair_colours(mode, st.pair, fg, bg);
            s += ansi_colours ? with(setaf, fg) + with(setab, bg) : with(setf, bgr_of(fg)) + with(setb, bgr_of(bg));
        }
        p.attr[a] = s;
    }
}

void move_to(TermPaint& p, std::string& out, int row, int col)
{
    if (p.plain_moves && p.at_attr != -1) {
        out += p.sgr0;
        p.at_attr = -1;
    }
    out += with(p.cup, row, col);
    p.at_row = row;
    p.at_col = col;
}

void put_glyph(TermPaint& p, std::string& out, const HostCell& cell)
{
    if (p.at_attr != cell.attr) {
        out += p.attr[cell.attr];
        p.at_attr = cell.attr;
    }
    out += p.glyphs.glyph[cell.ch];
}

// The bottom-right cell of a terminal that would scroll if it were written:
// written one to the left, then the cell that belongs there inserted
// before it, which pushes it into the corner.
void paint_corner(TermPaint& p, std::string& out, const HostScreen& s, int row, int col)
{
    if (col == 0 || (p.ich1.empty() && p.ich.empty())) return; // left blank
    move_to(p, out, row, col - 1);
    put_glyph(p, out, s[row][col]);
    move_to(p, out, row, col - 1);
    out += p.ich1.empty() ? with(p.ich, 1) : p.ich1;
    put_glyph(p, out, s[row][col - 1]);
    p.at_row = p.at_col = -1;
}

void paint_cell(TermPaint& p, std::string& out, const HostScreen& s, int row, int col, int rows, int cols)
{
    if (row >= rows || col >= cols) return; // a small terminal shows what fits
    if (p.skip_last_cell && row == rows - 1 && col == cols - 1) {
        paint_corner(p, out, s, row, col);
        return;
    }
    if (p.at_row != row || p.at_col != col) move_to(p, out, row, col);
    put_glyph(p, out, s[row][col]);
    // Past the last column the terminal may wrap or wait to: unknown.
    if (++p.at_col >= cols) p.at_row = p.at_col = -1;
}

} // namespace

bool host_paint_load(TermPaint& p, const char* term, int fd, std::vector<KeyString>& keys)
{
    int err = 0;
    if (setupterm(term, fd, &err) != 0) return false; // 0: OK
    p.cup = cap("cup");
    if (p.cup.empty()) {
        // A TERM without cursor addressing (dumb) could draw nothing.
        del_curterm(cur_term);
        return false;
    }
    p.clear = cap("clear");
    p.civis = cap("civis");
    p.cnorm = cap("cnorm");
    p.sgr0 = cap("sgr0");
    p.op = cap("op");
    p.smcup = cap("smcup");
    p.rmcup = cap("rmcup");
    p.smkx = cap("smkx");
    p.rmkx = cap("rmkx");
    p.bel = cap("bel");
    p.skip_last_cell = flag("am") && !flag("xenl");
    p.ich = cap("ich");
    p.ich1 = cap("ich1");
    p.plain_moves = !flag("msgr");
    build_attributes(p);
    keys.clear();
    for (const KeyCap& k : host_key_caps()) keys.push_back({k.name, cap(k.name)});
    return true;
}

void host_paint_whole(TermPaint& p, std::string& out, const HostScreen& s, int rows, int cols)
{
    // Off first: a terminal that clears in the current background (bce)
    // would colour the cells a small screen leaves blank.
    out += p.sgr0;
    p.at_attr = -1;
    if (!p.clear.empty()) {
        out += p.clear;
        p.at_row = p.at_col = 0;
    }
    for (int r = 0; r < HOST_ROWS; ++r)
        for (int c = 0; c < HOST_COLS; ++c) paint_cell(p, out, s, r, c, rows, cols);
}

void host_paint_cells(TermPaint& p, std::string& out, const HostScreen& s, const std::vector<HostCellPos>& at,
                      int rows, int cols)
{
    for (const HostCellPos& c : at) paint_cell(p, out, s, c.row, c.col, rows, cols);
}

void host_paint_cursor(TermPaint& p, std::string& out, int row, int col, bool visible, int rows, int cols)
{
    const int shown = visible && row < rows && col < cols ? 1 : 0;
    // Told only when it changes.
    if (shown != p.cursor_shown) {
        out += shown ? p.cnorm : p.civis;
        p.cursor_shown = shown;
    }
    if (shown && (p.at_row != row || p.at_col != col)) move_to(p, out, row, col);
}

void host_paint_leave(TermPaint& p, std::string& out, int rows)
{
    out += p.sgr0;
    out += p.op;
    p.at_attr = -1;
    move_to(p, out, rows - 1, 0);
    out += p.cnorm;
    p.cursor_shown = 1;
    out += p.rmkx;
    out += p.rmcup;
}
