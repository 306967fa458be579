// The monitor's board: rows, the ring, the keys, the cells.
#include "monitor/board.h"

#include <algorithm>

#include "common/control_bytes.h"
#include "host/cp437.h"

namespace {

// These bytes are also letters (0x51 is 'Q', 0x48 is 'H'), so a key may be compared with them only
// when it came as extended.
constexpr std::uint8_t scan_up = 0x48;
constexpr std::uint8_t scan_down = 0x50;
constexpr std::uint8_t scan_page_up = 0x49;
constexpr std::uint8_t scan_page_down = 0x51;

constexpr std::uint8_t title_attr = 0x1F;
constexpr std::uint8_t head_attr = 0x0E;
constexpr std::uint8_t row_attr = 0x07;
constexpr std::uint8_t selected_attr = 0x70;
constexpr std::uint8_t paging_attr = 0x4E;
constexpr std::uint8_t paging_selected_attr = 0x6F;
constexpr std::uint8_t note_attr = 0x0B;
constexpr std::uint8_t help_attr = 0x70;
constexpr std::uint8_t unread_attr = 0x1E;
constexpr std::uint8_t note_head_attr = 0x0E;
constexpr std::uint8_t note_folder_attr = 0x0A;
constexpr std::uint8_t scan_home = 0x47;
constexpr std::uint8_t scan_end = 0x4F;
// A line of the notes view that is a note's header, or a folder's name.
constexpr char mark_head = '\x01';
// The mark is a line's first byte and is taken off before drawing. A note's own text cannot be
// mistaken for one, since board_open_notes puts two spaces before it.
constexpr char mark_folder = '\x02';

// Columns: node, caller, activity, since, reason.
constexpr int col_node = 0, col_caller = 6, col_doing = 29, col_since = 45, col_reason = 54;
// Each width leaves a blank cell before the next column: the caller ends before 6 + 22 = 28 and
// Doing starts at 29. The reason gets what is left, 80 - 54 = 26.
constexpr int width_caller = 22, width_doing = 15, width_since = 8, width_reason = 80 - col_reason;

// Writes one byte per cell, cuts text at width and pads shorter text with blanks. With the default
// width it therefore overwrites the row to its right edge.
void put(HostScreen& s, int row, int col, std::string_view text, std::uint8_t attr, int width = HOST_COLS)
{
    for (int i = 0; i < width && col + i < HOST_COLS; ++i) {
        const std::uint8_t ch = i < static_cast<int>(text.size()) ? static_cast<std::uint8_t>(text[i]) : ' ';
        s[row][col + i] = HostCell {ch, attr};
    }
}

void fill(HostScreen& s, int row, std::uint8_t attr)
{
    for (int c = 0; c < HOST_COLS; ++c) s[row][c] = HostCell {' ', attr};
}

// Called after each change of the rows or the selection. Clamps selected to the last row first,
// then moves top just far enough: with 21 rows shown, top 0 and selected 25, top becomes 25 + 1 -
// 21 = 5.
void keep_selection_in_view(Board& b)
{
    if (b.rows.empty()) {
        b.selected = b.top = 0;
        return;
    }
    b.selected = std::min(b.selected, b.rows.size() - 1);
    if (b.selected < b.top) b.top = b.selected;
    if (b.selected >= b.top + board_visible_rows) b.top = b.selected + 1 - board_visible_rows;
}

std::string node_text(const BoardRow& r)
{
    std::string t = std::to_string(r.node);
    if (r.pid) t += '+'; // a second door of that node, at node<N>-<pid>.sock
    // Right-aligned in four cells: node 7 gives "   7", its second door "  7+". The size test
    // keeps the unsigned subtraction from wrapping on longer text.
    return std::string(t.size() < 4 ? 4 - t.size() : 0, ' ') + t;
}

// Digits typed so far name a node: the row, and whether another node's
// number begins with them (more may come).
const BoardRow* typed_row(const Board& b, bool& longer)
{
    longer = false;
    const BoardRow* found = nullptr;
    // With nodes 1 and 12, typing "1" finds row 1 and sets longer. When two doors share a node
    // number the first row is taken, and the second does not set longer.
    for (const BoardRow& r : b.rows) {
        const std::string n = std::to_string(r.node);
        if (n == b.typed && !found) found = &r;
        else if (n.size() > b.typed.size() && n.compare(0, b.typed.size(), b.typed) == 0) longer = true;
    }
    return found;
}

// An exact match counts too, and a number shorter than the digits never matches.
bool any_begins_with(const Board& b, const std::string& digits)
{
    for (const BoardRow& r : b.rows)
        if (std::to_string(r.node).compare(0, digits.size(), digits) == 0) return true;
    return false;
}

BoardAction attach_to(const BoardRow& r, std::string& path)
{
    path = r.path;
    return BoardAction::attach;
}

// The CP437 cells that show UTF-8 text, one a character; what code page
// 437 cannot show is a '?'.
std::string cp437_cells(std::string_view utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const auto c = static_cast<std::uint8_t>(utf8[i]);
        // The lead byte gives the number of bytes that follow; -1 marks a byte that cannot start a
        // character. For C3 A9, more is 1, ch starts as 3, and the loop makes 3 << 6 | 0x29 =
        // U+00E9.
        const int more = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        char32_t ch = more == 0 ? c : more == 1 ? c & 0x1F : more == 2 ? c & 0x0F : c & 0x07;
        // A sequence cut off by the end of the text fails here, before the loop could read past
        // it.
        bool ok = more >= 0 && i + static_cast<std::size_t>(more) < utf8.size() + (more == 0);
        for (int k = 1; ok && k <= more; ++k) {
            const auto cc = static_cast<std::uint8_t>(utf8[i + static_cast<std::size_t>(k)]);
            ok = (cc & 0xC0) == 0x80;
            ch = ch << 6 | (cc & 0x3F);
        }
        // A malformed sequence moves on by one byte only, so decoding picks up again at the next
        // lead byte. A well-formed character that has no cell is skipped whole and gives a single
        // '?'.
        i += ok ? static_cast<std::size_t>(more) + 1 : 1;
        std::uint8_t byte = 0;
        out += ok && cp437_from_glyph(ch, byte) ? static_cast<char>(byte) : '?';
    }
    return out;
}

// The highest notes_top that still fills the view: 30 lines give 7, and 23 or fewer give 0, so
// short notes do not scroll. The test keeps the unsigned subtraction from wrapping.
std::size_t notes_last_top(const Board& b)
{
    return b.notes_lines.size() > board_notes_rows ? b.notes_lines.size() - board_notes_rows : 0;
}

// Gets every key while the view is open, so q here closes the view instead of quitting the
// monitor. Plain keys other than Esc and q do nothing.
BoardAction notes_key(Board& b, std::uint8_t key, bool extended)
{
    if (!extended) {
        if (key == ESC || key == 'q' || key == 'Q') {
            b.notes_open = false;
            b.notes_lines.clear();
            return BoardAction::notes_read;
        }
        return BoardAction::none;
    }
    const std::size_t last = notes_last_top(b);
    std::size_t& top = b.notes_top;
    if (key == scan_up && top > 0) --top;
    if (key == scan_down && top < last) ++top;
    // A page is 22 lines, one less than the view shows, so one line stays in sight as a guide.
    // From top 30 it goes to 8; from 22 or less it goes to 0.
    if (key == scan_page_up) top = top > board_notes_rows - 1 ? top - (board_notes_rows - 1) : 0;
    if (key == scan_page_down) top = std::min(last, top + board_notes_rows - 1);
    if (key == scan_home) top = 0;
    if (key == scan_end) top = last;
    return BoardAction::none;
}

void draw_notes(const Board& b, HostScreen& s)
{
    fill(s, 0, title_attr);
    put(s, 0, 1, "corvchat monitor  " + board_unread_text(b.notes_lines.empty() ? 0 : b.unread_shown), title_attr,
        HOST_COLS - 1);
    for (int i = 0; i < board_notes_rows; ++i) {
        const std::size_t at = b.notes_top + static_cast<std::size_t>(i);
        if (at >= b.notes_lines.size()) break;
        std::string_view line = b.notes_lines[at];
        std::uint8_t attr = row_attr;
        if (!line.empty() && line[0] == mark_head) attr = note_head_attr;
        if (!line.empty() && line[0] == mark_folder) attr = note_folder_attr;
        // An attribute other than row_attr is the sign that a mark was found, so the two mark
        // attributes must stay different from row_attr.
        if (attr != row_attr) line.remove_prefix(1);
        put(s, 1 + i, 0, cp437_cells(line), attr);
    }
    if (b.notes_lines.empty()) put(s, 3, 2, "No unread notes.", note_attr);
    fill(s, 24, help_attr);
    std::string help = " Up/Down PgUp/PgDn scroll  Esc or q: back to the board, these notes read";
    if (b.notes_lines.size() > board_notes_rows)
        help = " lines " + std::to_string(b.notes_top + 1) + "-" +
               std::to_string(std::min(b.notes_lines.size(), b.notes_top + board_notes_rows)) + " of " +
               std::to_string(b.notes_lines.size()) + "  Up/Down PgUp/PgDn scroll  Esc or q: back, read";
    put(s, 24, 0, help, help_attr);
}

} // namespace

std::string board_unread_text(std::size_t unread)
{
    return std::to_string(unread) + (unread == 1 ? " unread note" : " unread notes");
}

void board_open_notes(Board& b, const std::vector<BoardNote>& notes)
{
    b.notes_open = true;
    b.notes_top = 0;
    b.notes_lines.clear();
    b.unread_shown = notes.size();
    // Points into notes, which outlives the loop. A heading is written when the folder differs
    // from the previous note's, so notes must come grouped by folder to get one heading each.
    const std::string* folder = nullptr;
    for (const BoardNote& n : notes) {
        if (!folder || *folder != n.folder) {
            folder = &n.folder;
            b.notes_lines.push_back(std::string(1, mark_folder) + "in " + n.folder);
        }
        b.notes_lines.push_back(std::string(1, mark_head) + n.note.header);
        b.notes_lines.push_back("  reason: " + n.note.reason);
        for (const std::string& line : n.note.lines) b.notes_lines.push_back("  > " + line);
        b.notes_lines.emplace_back();
    }
}

// Rebuilds the rows in the order of sockets. A known path keeps its row with all its door has
// said; a row whose path is not listed is dropped.
std::vector<std::string> board_set_sockets(Board& b, const std::vector<BoardSocket>& sockets)
{
    std::vector<BoardRow> rows;
    std::vector<std::string> fresh;
    // Copied before the loop, because the rows are moved out of b.rows there and their paths with
    // them.
    const std::string selected = b.rows.empty() ? "" : b.rows[std::min(b.selected, b.rows.size() - 1)].path;
    for (const BoardSocket& s : sockets) {
        auto old = std::find_if(b.rows.begin(), b.rows.end(), [&](const BoardRow& r) { return r.path == s.path; });
        if (old != b.rows.end()) {
            rows.push_back(std::move(*old));
            continue;
        }
        BoardRow r;
        r.node = s.node;
        r.pid = s.pid;
        r.path = s.path;
        rows.push_back(std::move(r));
        fresh.push_back(s.path);
    }
    b.rows = std::move(rows);
    // The selection follows its door, not its index: when a new row comes in above it, selected
    // goes up by one. If the door is gone the index stays and is clamped below.
    for (std::size_t i = 0; i < b.rows.size(); ++i)
        if (b.rows[i].path == selected) b.selected = i;
    keep_selection_in_view(b);
    return fresh;
}

// The pointer holds only until the rows next change, in board_set_sockets or board_drop.
BoardRow* board_row(Board& b, const std::string& path)
{
    for (BoardRow& r : b.rows)
        if (r.path == path) return &r;
    return nullptr;
}

bool board_paging(const BoardRow& r)
{
    // Once a status has come, it alone decides; the flag counts only for a door that has sent
    // none.
    return r.has_status ? r.status.activity == DoorActivity::paging : r.paging_flag;
}

bool board_take(Board& b, const std::string& path, const DoorReader& reader, std::string since_text)
{
    BoardRow* r = board_row(b, path);
    if (!r || !reader.hello_seen) return false;
    // Must be read before the row is updated. Since heard is still false at a door's first news, a
    // door found already paging rings too; a later status of the same page, with fewer seconds
    // left, returns false.
    const bool was = r->heard && board_paging(*r);
    r->heard = true;
    r->paging_flag = (reader.flags & proto_flag_paging) != 0;
    // News without a status leaves the last status and its time standing.
    if (reader.status_seen) {
        r->has_status = true;
        r->status = reader.status;
        r->since_text = std::move(since_text);
    }
    return !was && board_paging(*r);
}

// The index is not moved, so dropping the selected row selects the one after it, or the new last
// row. An unknown path removes nothing.
void board_drop(Board& b, const std::string& path)
{
    std::erase_if(b.rows, [&](const BoardRow& r) { return r.path == path; });
    keep_selection_in_view(b);
}

// The order of the tests matters: the notes view takes its keys first, then extended keys are
// settled before their bytes could pass for letters. path is written only when the answer is
// attach.
BoardAction board_key(Board& b, std::uint8_t key, bool extended, std::string& path)
{
    if (b.notes_open) return notes_key(b, key, extended);
    if (extended) {
        b.typed.clear();
        if (b.rows.empty()) return BoardAction::none;
        if (key == scan_up && b.selected > 0) --b.selected;
        if (key == scan_down && b.selected + 1 < b.rows.size()) ++b.selected;
        // A page here is the full 21 rows: from row 30 to 9, and from 21 or less to 0. Rows are
        // known not to be empty at this point, so size() - 1 below cannot wrap.
        if (key == scan_page_up) b.selected = b.selected > board_visible_rows ? b.selected - board_visible_rows : 0;
        if (key == scan_page_down) b.selected = std::min(b.rows.size() - 1, b.selected + board_visible_rows);
        keep_selection_in_view(b);
        return BoardAction::none;
    }
    if (key == 'q' || key == 'Q' || key == ctrl_c) return BoardAction::quit;
    if (key == 'n' || key == 'N') {
        b.typed.clear();
        return BoardAction::notes;
    }
    if (key == ESC) {
        b.typed.clear();
        return BoardAction::none;
    }
    if (key == BS || key == DEL) {
        if (!b.typed.empty()) b.typed.pop_back();
        return BoardAction::none;
    }
    if (key == CR) {
        // Typed digits go before the selection. Enter settles an exact number even when a longer
        // one exists, such as 1 beside 12; the note is built before typed is cleared because it
        // quotes it.
        if (!b.typed.empty()) {
            bool longer = false;
            const BoardRow* r = typed_row(b, longer);
            b.note = r ? "" : "no node " + b.typed + " here";
            b.typed.clear();
            return r ? attach_to(*r, path) : BoardAction::none;
        }
        if (b.rows.empty()) return BoardAction::none;
        // In range, since board_set_sockets and board_drop both clamp selected.
        return attach_to(b.rows[b.selected], path);
    }
    if (key >= '0' && key <= '9') {
        const std::string digits = b.typed + static_cast<char>(key);
        // A digit that fits no node drops the whole entry, not just itself. With nodes 1, 12 and
        // 3, typing "1" then "5" says "no node 15 here" and starts afresh.
        if (!any_begins_with(b, digits)) {
            b.note = "no node " + digits + " here";
            b.typed.clear();
            return BoardAction::none;
        }
        b.typed = digits;
        b.note.clear();
        bool longer = false;
        const BoardRow* r = typed_row(b, longer);
        // With nodes 1, 12 and 3, "3" attaches at once; "1" waits because 12 may be meant, and a
        // following "2" attaches to 12. With only 12 and 13, "1" finds no row and waits as well.
        if (r && !longer) {
            b.typed.clear();
            return attach_to(*r, path);
        }
    }
    return BoardAction::none;
}

std::string board_activity_text(const BoardRow& r)
{
    if (!r.heard) return "...";
    if (!r.has_status) return r.paging_flag ? "paging" : "running"; // a door that sends no status
    switch (r.status.activity) {
    case DoorActivity::starting: return "starting";
    case DoorActivity::credits: return "credits";
    case DoorActivity::page_screen: return "page screen";
    case DoorActivity::reason: return "reason";
    case DoorActivity::paging: return "paging " + std::to_string(r.status.seconds_left) + "s";
    case DoorActivity::chat: return "chat";
    case DoorActivity::not_available: return "not available";
    case DoorActivity::display: return "display";
    case DoorActivity::outside_hours: return "outside hours";
    }
    // Reached when the activity is a value the switch does not name; it is shown as its number.
    return "activity " + std::to_string(static_cast<int>(r.status.activity));
}

void board_draw(const Board& b, HostScreen& s)
{
    // Every cell is painted anew, so nothing of an earlier screen is left; what is drawn later
    // covers what came before.
    for (int row = 0; row < HOST_ROWS; ++row) fill(s, row, row_attr);
    if (b.notes_open) return draw_notes(b, s);
    fill(s, 0, title_attr);
    put(s, 0, 1, "corvchat monitor  " + b.dir, title_attr, HOST_COLS - 1);
    if (b.unread) {
        // "3 unread notes \xC4 N reads them", at the header's right end.
        std::string text = " ";
        text += board_unread_text(b.unread);
        text += " \xC4 N reads them ";
        // Drawn after the title, so it covers the end of a long folder name. For 3 notes the text
        // is 31 cells and starts at column 80 - 31 = 49.
        put(s, 0, HOST_COLS - static_cast<int>(text.size()), text, unread_attr);
    }
    put(s, 1, col_node, "Node", head_attr, 5);
    put(s, 1, col_caller, "Caller", head_attr, width_caller);
    put(s, 1, col_doing, "Doing", head_attr, width_doing);
    put(s, 1, col_since, "Since", head_attr, width_since);
    put(s, 1, col_reason, "Last reason", head_attr, width_reason);

    for (int i = 0; i < board_visible_rows; ++i) {
        const std::size_t at = b.top + static_cast<std::size_t>(i);
        if (at >= b.rows.size()) break;
        const BoardRow& r = b.rows[at];
        const bool selected = at == b.selected;
        const bool paging = r.heard && board_paging(r);
        // Paging has its own selected colour, so the selection stays visible on a row that pages.
        const std::uint8_t attr = paging ? (selected ? paging_selected_attr : paging_attr)
                                         : (selected ? selected_attr : row_attr);
        const int row = board_first_row + i;
        // The columns leave gaps between them; filling first gives those cells the row's colour
        // too.
        fill(s, row, attr);
        put(s, row, col_node, node_text(r), attr, 5);
        put(s, row, col_caller, r.status.caller, attr, width_caller);
        put(s, row, col_doing, board_activity_text(r), attr, width_doing);
        put(s, row, col_since, r.since_text, attr, width_since);
        put(s, row, col_reason, r.status.reason, attr, width_reason);
    }
    if (b.rows.empty()) put(s, 3, 2, "No door serves its console here now; doors appear as they start.", note_attr);
    else if (b.rows.size() > board_visible_rows)
        put(s, 23, 2, "rows " + std::to_string(b.top + 1) + "-" +
                          std::to_string(std::min(b.rows.size(), b.top + board_visible_rows)) + " of " +
                          std::to_string(b.rows.size()), note_attr, 30);
    // Row 23 is shared: the row count is held to 30 cells from column 2 and so ends at 31, clear
    // of the news at 34. The last door row is 2 + 20 = 22.
    if (!b.note.empty()) put(s, 23, 34, b.note, note_attr, HOST_COLS - 34);

    fill(s, 24, help_attr);
    std::string help = " Up/Down choose  Enter or its number attaches  Ctrl-] comes back  q quits";
    // While digits are being typed the help gives way to them, as Enter and Esc then act on the
    // number.
    if (!b.typed.empty()) help = " node " + b.typed + "_   (Enter attaches, Esc drops it)";
    put(s, 24, 0, help, help_attr);
}
