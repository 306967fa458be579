// The local console: the sysop's 80x25 text screen as a model of cells, the
// output window, the cursor and the colours, plus the keyboard, the speaker
// and the waits as the door sees them.
//
// Principles of operation
// - The model is the truth: every local write lands in 80x25 cells of
//   (CP437 byte, PC attribute). The host draws the model on the sysop's
//   terminal at every wait and at most every 50 ms during long output, and
//   at the same moments sends it to the attached consoles (corvchat
//   --attach); with neither, nothing is drawn or timed.
// - The grid is absolute; the window is a thin translate-and-clip view over
//   it. Positions given to and read from the console are 1-based and
//   relative to the window; a position outside the window is ignored.
// - Writing: BEL beeps, BS moves left (not past the window's left edge), CR
//   goes to the window's left edge, LF one row down; other bytes are drawn.
//   After the right edge writing goes on at the next row; below the bottom
//   row the window scrolls up.
// - Signals are acted on at the next key read or write: Ctrl-Break shows ^C
//   and ends with 255; SIGTERM ends with 0; a hang-up ends as a lost carrier.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/console_protocol.h"
#include "common/screen_cells.h"

// Program start: console_reset, and the final screen dump for the rig.
void console_init();

// Blank screen, whole-screen window, cursor top left, light grey on black.
void console_reset();

// Absolute 1-based window corners; bad corners leave the window unchanged.
void console_window(int x1, int y1, int x2, int y2);
int console_window_left();
int console_window_top();
int console_window_right();
int console_window_bottom();

int console_where_x();
int console_where_y();
void console_goto_xy(int x, int y);

void console_clear_window();
void console_clear_eol();

// Foreground 0-15; 16-31 and values with bit 7 set give the colour blinking.
void console_text_color(int colour);
void console_text_background(int colour);
std::uint8_t console_attr();

void console_write_char(std::uint8_t c);
void console_write(std::string_view text);
void console_writeln(std::string_view text);

void console_cursor_visible(bool visible);
bool console_cursor_is_visible();

// Acts on a pending Ctrl-Break, SIGTERM or hang-up (may end the program).
void console_check_signals();

// The keyboard queue, with the signal checks of every key read. Keys reach
// the queue in the host's waits and polls; this look makes neither.
bool console_key_waiting();
// What a busy door does now and then instead of waiting: the sysop's
// keyboard looked at without blocking (keys reach the queue), at most every
// few milliseconds however often it is asked. The caller's line is its own
// service's.
void console_poll_keys();
std::uint8_t console_read_key();

// BELs written so far (each also rings the terminal).
int console_bell_count();

// Shows "Carrier Dropped, returning to BBS." on its own line and ends with 0.
[[noreturn]] void console_carrier_lost();

// Shows a fatal error (what + the system's error text, or reason where the
// system's text would not say what went wrong) and ends with errnum.
[[noreturn]] void console_fatal_error(int errnum, std::string_view what, std::string_view reason = {});
// Also write the fatal error's line to stderr: a program that draws no
// console and has turned the exit echo off (--check) still tells why it ended.
void console_set_fatal_echo(bool to_stderr);

// The model's cells, for the renderer and for tests: laid out when asked,
// so they hold until the next write.
const HostScreen& console_cells();

// The model itself (console/screen_model.h), for code that writes to it in
// bulk (the ANSI interpreter): console_check_signals first, then the writes,
// then console_model_written with the bell count from before them, so that
// the terminal rings for the new BELs and is drawn when due, once a piece.
struct ScreenModel;
ScreenModel& console_model();
void console_model_written(int bells_before);

// Text dump of rows from..to (1-based, absolute): one line per row, trailing
// blanks trimmed, CP437 shown as UTF-8.
std::string console_dump_text(int from_row = 1, int to_row = HOST_ROWS);
// Attribute dump: one line per row of runs "AA*n" (hex attribute, count).
std::string console_dump_attrs(int from_row = 1, int to_row = HOST_ROWS);

// Choose the sysop's terminal and draw on it from now on. A program that
// ends before this writes the console's text to stderr (unless turned off).
void console_attach_terminal(bool stdio_is_line);
void console_set_exit_echo(bool on);
// What the door knows of stdin/stdout: until it is known they are not the
// caller's line, text for the sysop alone goes to stderr only where that
// cannot be the caller's line.
enum class StdioRole { unknown, line, not_line };
void console_set_stdio_role(StdioRole role);
bool console_attached();
// One line to stderr where that reaches the sysop and no terminal of the
// console's is on it (a BBS's log, or a shell's terminal before the console
// is drawn there).
void console_note_to_sysop(std::string_view line);
// Before the console is attached: what it shows goes to stderr now (with
// two bells), once, where stderr reaches the sysop.
void console_echo_now();
// Draw the model now if it changed (force: even if it did not).
void console_present(bool force = false);
// During output: draw the model if it changed and the last drawing is 50 ms
// old, after handing the caller's queued bytes to the line.
void console_refresh();

// Serve the console to attached terminals (corvchat --attach) on node<N>.sock
// in dir, made or checked as the run folder's rules say. False with why (the
// door goes on without a socket); note says when another door has
// node<N>.sock and this one listens at node<N>-<pid>.sock. refused gets one
// line per refused connection (at most one a second for each cause).
bool console_serve(const std::string& dir, int node, const std::string& group,
                   void (*refused)(std::string_view line), std::string& why, std::string& note);
// Where the door is in its call, for a monitor (corvchat --monitor): the
// moment an activity begins is kept with it; seconds_left counts down a
// page. Paging also sets the paging flag of an attached console, which a
// client without a node number looks for.
void console_set_activity(DoorActivity activity, int seconds_left = 0);
// The caller's name and the last page's reason (CP437), for the same.
void console_set_caller(std::string_view name);
void console_set_page_reason(std::string_view reason);
