// The live chat: every key from either side shows on both screens, in the
// typist's colour, with word wrap at column 76.
#include "common/control_bytes.h"
#include "console/console.h"
#include "door/chat_record.h"
#include "door/door.h"
#include "program/program.h"

namespace {

constexpr std::uint8_t caller_colour = 14;
constexpr std::uint8_t sysop_colour = 9;
constexpr int last_column = 75;

Text one_char(std::uint8_t c) { return Text(std::string_view(reinterpret_cast<const char*>(&c), 1)); }

// The caller's cursor column, counted as the console counts its own. The wrap
// steers by this and not by the console cursor: with the local screen off
// that cursor only moves right, for BS and CR too.
struct CallerColumn {
    int x = 1;

    void write(const Text& text)
    {
        door_write(text);
        for (char c : text.view()) {
            switch (static_cast<std::uint8_t>(c)) {
            case 7:
            case 10: break;
            case BS:
                if (x > 1) --x;
                break;
            case CR: x = 1; break;
            default: ++x; break;
            }
        }
    }
    void new_line()
    {
        door_writeln("");
        x = 1;
    }
};

} // namespace

void live_chat()
{
    door_writeln("");
    door_set_fore(12);
    console_writeln("ESC = Exit");
    door_writeln("You are in live chat...");
    door_set_fore(sysop_colour);
    bool shown_remote = false;
    CallerColumn column;
    int wrap_col = 0;
    Text word;

    std::uint8_t ch = 0;
    do {
        door_read_key(ch, KeyWait::untimed);
        // Today's terminals send DEL for their Backspace key.
        if (ch == DEL) ch = BS;
        door_chat_key(ch, door.last_key_remote);
        if (door.last_key_remote != shown_remote) {
            door_set_fore(door.last_key_remote ? caller_colour : sysop_colour);
            shown_remote = door.last_key_remote;
        }
        column.write(one_char(ch));
        if (ch == BS) {
            column.write(" \b");
            word.pop_back();
        }
        if (ch == CR) {
            column.write("\n");
            wrap_col = 0;
            word.clear();
        }
        if (ch != ' ' && ch != BS && ch != CR) word.push_back(static_cast<char>(ch));
        if (ch == ' ') {
            wrap_col = column.x;
            word.clear();
        }
        if (column.x > last_column) {
            if (wrap_col != 0) {
                // Take the unfinished word off this line; it starts the next.
                for (std::size_t i = 0; i < word.size() && column.x > wrap_col; ++i) column.write("\b \b");
                column.new_line();
                column.write(word);
                wrap_col = 0;
            } else {
                column.new_line();
            }
        }
    } while (ch != ESC);
    door_set_fore(door.normal_fore);
}
