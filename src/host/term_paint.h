// Frames for the sysop's terminal, written with the strings of its terminfo
// entry: cursor addressing, one attribute string per PC attribute, the
// glyphs of its character set.
//
// A frame is appended to one byte buffer, which the terminal module hands
// on as the terminal takes it. The painter keeps where the terminal's
// cursor is and which attribute it writes in, so a frame moves only where
// a changed cell is not next to the one before, and sets an attribute only
// where it changes.
#pragma once

#include <string>
#include <vector>

#include "common/screen_cells.h"
#include "host/term_charset.h"
#include "host/term_keys.h"
#include "host/terminal.h"

struct TermPaint {
    std::string cup;           // cursor addressing, a parametrised string
    std::string clear;         // clear screen (and home)
    std::string civis, cnorm;  // cursor hidden, normal
    std::string sgr0, op;      // attributes off, default colours
    std::string smcup, rmcup;  // the alternate screen, in and out
    std::string smkx, rmkx;    // keypad keys sent as the entry's k* strings
    std::string bel;
    std::string attr[256]; // everything off, then what the PC attribute is
    TermGlyphs glyphs;
    // A terminal that scrolls when its bottom-right cell is written (am
    // without xenl) gets that cell by inserting the one left of it after it.
    bool skip_last_cell = false;
    std::string ich, ich1; // insert characters (parametrised), one character
    // Without msgr, moving with attributes on is unsafe: off first.
    bool plain_moves = false;

    // What the terminal is at: -1 unknown.
    int at_row = -1, at_col = -1;
    int at_attr = -1;
    int cursor_shown = -1;
};

// Reads the terminfo entry for term (nullptr: $TERM) of the terminal on fd,
// with its keys' strings; false when there is none or it cannot address
// the cursor.
bool host_paint_load(TermPaint& p, const char* term, int fd, std::vector<KeyString>& keys);

// Everything: the screen cleared, then every cell that fits rows x cols.
void host_paint_whole(TermPaint& p, std::string& out, const HostScreen& s, int rows, int cols);
// The cells at the positions given (row-major).
void host_paint_cells(TermPaint& p, std::string& out, const HostScreen& s, const std::vector<HostCellPos>& at,
                      int rows, int cols);
// The cursor shown at row, col (0-based) or hidden; hidden too where the
// cell does not fit.
void host_paint_cursor(TermPaint& p, std::string& out, int row, int col, bool visible, int rows, int cols);
// Leaving the door's screen: attributes off, the cursor shown on the
// bottom row, keypad and alternate screen as they were.
void host_paint_leave(TermPaint& p, std::string& out, int rows);
