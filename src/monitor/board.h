// The monitor's board: one row per door in the run folder, what each is
// doing, the selection and the keys, drawn as an 80x25 screen of cells.
//
// Principles of operation
// - Pure: the host part (host/monitor_client.h) hands in the sockets found
//   and what each door said; the board decides the rows, the ring, the keys
//   and the cells. The screen is drawn by the console's own renderer.
// - A row is a socket (node<N>.sock, node<N>-<pid>.sock), in the order the
//   folder listing gives (by node). It goes when the socket goes or its
//   door closes the connection.
// - A page rings once, when a door's activity turns to paging (or, from a
//   door that sends no status, its paging flag comes on); its row is shown
//   in the page's colours with the reason while it pages.
// - Keys: Up and Down move the selection (the list scrolls past 21 rows);
//   Enter attaches to the selected row; digits name a node, attached to as
//   soon as no other node's number begins with them (Enter to settle it,
//   Backspace and Esc to mend or drop them); q or Ctrl-C quits.
// - Unread notes (callers nobody answered): their count in the header, and
//   N opens them, oldest first, scrolled with the arrow and page keys; Esc
//   or q leaves the view, and the monitor marks what it showed read. The
//   notes are UTF-8 (CP437 as the door stored it) and are drawn as the
//   CP437 cells that show them.
//
// Operations
//   board_set_sockets   the folder's sockets now: rows kept, added, dropped
//   board_take          what one door said; true when that rang a page
//   board_drop          a door's connection ended
//   board_key           one key (PC key bytes); what to do
//   board_draw          the 80x25 screen
//   board_activity_text "paging 6s", "outside hours", ...
//   board_open_notes    the notes view over these notes
//   board_unread_text   "3 unread notes", "1 unread note"
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/console_protocol.h"
#include "common/unread_notes.h"
#include "common/screen_cells.h"

struct BoardRow {
    int node = 0;
    int pid = 0; // from node<N>-<pid>.sock
    std::string path;
    bool heard = false;     // its hello came
    bool has_status = false;
    DoorStatus status;
    bool paging_flag = false;
    std::string since_text; // the host's "hh:mm:ss" of status.since
};

struct Board {
    std::string dir;
    std::vector<BoardRow> rows;
    std::size_t selected = 0;
    std::size_t top = 0; // first row shown
    std::string typed;   // digits of a node number being typed
    std::string note;    // a line of news for the sysop (row 24)
    std::size_t unread = 0;          // notes no one has read here
    bool notes_open = false;
    std::vector<std::string> notes_lines; // the view's lines (UTF-8), with the header's mark
    std::size_t notes_top = 0;
    std::size_t unread_shown = 0; // the notes in the view
};

struct BoardNote {
    std::string folder;
    UnreadNote note;
};

constexpr int board_first_row = 2; // 0-based screen row of the first door
constexpr int board_visible_rows = 21;

struct BoardSocket {
    int node = 0;
    int pid = 0;
    std::string path;
};

// Returns the paths of rows that are new (to connect to).
std::vector<std::string> board_set_sockets(Board& board, const std::vector<BoardSocket>& sockets);
bool board_take(Board& board, const std::string& path, const DoorReader& reader, std::string since_text);
void board_drop(Board& board, const std::string& path);
BoardRow* board_row(Board& board, const std::string& path);
bool board_paging(const BoardRow& row);

// notes: open the notes view (board_open_notes); notes_read: the view was
// left, what it showed is read.
enum class BoardAction { none, quit, attach, notes, notes_read };
// extended: the key came as 0 + scan code (key is the scan code). For
// attach, path is the row's socket.
BoardAction board_key(Board& board, std::uint8_t key, bool extended, std::string& path);

std::string board_activity_text(const BoardRow& row);
void board_draw(const Board& board, HostScreen& screen);
void board_open_notes(Board& board, const std::vector<BoardNote>& notes);
std::string board_unread_text(std::size_t unread);
// The notes view's lines between the title and the help row.
constexpr int board_notes_rows = 23;
