// The sysop's terminal: renders the 80x25 console model with the
// terminal's terminfo entry (libtinfo alone) and reads the local keyboard.
//
// Principles of operation
// - Where the console goes: the terminal on stdin/stdout when they are a
//   terminal and not the caller's line; else /dev/tty if it opens and is not
//   the caller's line either; else headless (nothing drawn, no keys).
// - The entry TERM names draws, or the "ansi" entry when TERM has none or
//   it cannot address the cursor. The alternate screen and the keypad mode
//   its key strings belong to go out with the first frame.
// - Rendering compares the model with what was last drawn (host_render_diff)
//   and writes only changed cells: CP437 shown as UTF-8 (or in the locale's
//   character set where the environment names another), 16 foreground
//   colours with blink, 8 backgrounds. A terminal smaller than 80x25 shows
//   what fits; a resize repaints. Door bytes never reach the terminal raw.
// - Keyboard: raw mode, 25 ms ESC delay. Ordinary keys are bytes; F1-F10
//   are 0 + 3Bh..44h; other extended keys 0 + their PC scan code. The ESC
//   delay is a timer behind the wait's descriptor, armed only while a
//   key's string is held: waiting for keys costs no wake-up.
// - Never blocks on the terminal: a frame is one byte buffer, written
//   straight to the non-blocking terminal as far as it takes it, the rest
//   handed on when the wait reports room, and a new frame is drawn only
//   when the last one is out. A terminal that stops reading holds one
//   frame; the door, the caller and the signals go on meanwhile, and the
//   terminal gets the newest screen when it reads again.
// - Restored at every end through host_add_restore (attributes off, cursor
//   shown, keypad and alternate screen left, saved termios, the last
//   screen left in place), as far as the terminal takes bytes.
//
// Operations
//   host_term_open(stdio_is_line)  choose and open the terminal (once)
//   host_term_present()            a terminal is drawn on
//   host_term_render(...)          draw the model
//   host_term_bell()               ring the terminal bell
//   host_term_size(rows, cols)     the terminal's size, for a client that fits its view
//   host_key_waiting/host_read_key/host_key_flush  the keyboard queue
//   host_push_keys(bytes)          keys as if typed: an attached console's, and tests'
//   host_term_input_fd/host_term_service_input     used by the host wait
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "common/screen_cells.h"

void host_term_open(bool stdio_is_line);
bool host_term_present();
// True when fd is, or is the same device as, what the console draws on or
// reads keys from.
bool host_term_uses(int fd);
// cursor_col/cursor_row are 0-based absolute screen positions.
void host_term_render(const HostScreen& cells, int cursor_col, int cursor_row, bool cursor_visible);
void host_term_bell();
// The terminal's size as last told (rows, columns); 25x80 when headless.
void host_term_size(int& rows, int& cols);

// Cells of next that differ from prev, row-major: what a repaint must draw.
struct HostCellPos {
    int row;
    int col;
    bool operator==(const HostCellPos&) const = default;
};
std::vector<HostCellPos> host_render_diff(const HostScreen& prev, const HostScreen& next);
// The same into out (emptied first), whose room is kept from frame to frame.
void host_render_diff_into(const HostScreen& prev, const HostScreen& next, std::vector<HostCellPos>& out);

// The keyboard queue: keys read from the terminal in the waits and polls
// (extended keys as 0 + scan code, both halves together).
bool host_key_waiting();
// How many key bytes wait (an attached console is read only while few do).
std::size_t host_keys_queued();
std::uint8_t host_read_key();
void host_key_flush();
void host_push_keys(std::string_view bytes);

// -1 when headless.
int host_term_input_fd();
// The terminal while it has not taken all that was drawn (else -1): the
// wait watches it for room, then host_term_service_output hands on the
// rest and draws the newest screen.
int host_term_output_fd();
void host_term_service_output();
// Reads what the terminal has and queues the decoded keys (never blocks).
void host_term_service_input();
