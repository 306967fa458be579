// The door's 80x25 screen fitted to a terminal that is smaller, as the
// attach client shows it.
//
// Principles of operation
// - Pure: the terminal's size and the door's screen in, the cells to draw
//   out (on the terminal's own rows and columns, from the top left).
// - A terminal of 80x25 or more shows the screen as it is.
// - A smaller one is told so in its top rows ("this terminal is 45x20;
//   the node's screen is 80x25", broken after the semicolon when it does
//   not fit one row), keeps the status line (the last row) on its own last
//   row, and between them shows the rows around the cursor: the cursor's
//   row in the middle, the view held inside rows 1-24. Columns start at
//   the left; once the cursor is past the terminal's width they move so
//   that it sits in the middle. The status line always starts at the left,
//   where the caller's name is.
// - A terminal too short for the notice loses the notice first, then the
//   status line; the cursor's row is the last to go.
//
// Operations
//   screen_fit_notice  what a smaller terminal is told, unbroken
//   screen_fit         the cells and cursor for a terminal of rows x cols
#pragma once

#include <string>

#include "common/screen_cells.h"

struct FittedScreen {
    HostScreen cells {}; // rows and columns past the terminal's stay blank
    int cursor_col = 0;
    int cursor_row = 0;
    bool cursor_visible = false;
    int first_row = 0;   // the door's row shown below the notice
    int first_col = 0;   // the door's column shown at the left
    int notice_rows = 0; // rows the notice takes at the top
};

std::string screen_fit_notice(int rows, int cols);

FittedScreen screen_fit(const HostScreen& screen, int cursor_col, int cursor_row, bool cursor_visible, int rows,
                        int cols);
