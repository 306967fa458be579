// The live chat: every key from either side shows on both screens, in the
// typist's colour, with word wrap at column 76.
#include "console/console.h"
#include "door/door.h"
#include "program/program.h"

namespace {

constexpr std::uint8_t BS = 8;
constexpr std::uint8_t CR = 13;
constexpr std::uint8_t ESC = 27;
constexpr std::uint8_t DEL = 127;
constexpr std::uint8_t caller_colour = 14;
constexpr std::uint8_t sysop_colour = 9;
constexpr int last_column = 75;

Text one_char(std::uint8_t c) { return Text(std::string_view(reinterpret_cast<const char*>(&c), 1)); }

} // namespace

void live_chat()
{
    door_writeln("");
    door_set_fore(12);
    console_writeln("ESC = Exit");
    door_writeln("You are in live chat...");
    door_set_fore(sysop_colour);
    bool shown_remote = false;
    int wrap_col = 0;
    Text word;

    std::uint8_t ch = 0;
    do {
        door_read_key(ch);
        // Today's terminals send DEL for their Backspace key.
        if (ch == DEL) ch = BS;
        if (door.last_key_remote != shown_remote) {
            door_set_fore(door.last_key_remote ? caller_colour : sysop_colour);
            shown_remote = door.last_key_remote;
        }
        door_write(one_char(ch));
        if (ch == BS) {
            door_write(" \b");
            word.pop_back();
        }
        if (ch == CR) {
            door_write("\n");
            wrap_col = 0;
            word.clear();
        }
        if (ch != ' ' && ch != BS && ch != CR) word.push_back(static_cast<char>(ch));
        if (ch == ' ') {
            wrap_col = console_where_x();
            word.clear();
        }
        if (console_where_x() > last_column) {
            if (wrap_col != 0) {
                // Take the unfinished word off this line; it starts the next.
                // Bounded by the word, so a console that does not follow the
                // caller's cursor (local screen off) cannot keep it going.
                for (std::size_t i = 0; i < word.size() && console_where_x() > wrap_col; ++i) door_write("\b \b");
                door_writeln("");
                door_write(word);
                wrap_col = 0;
            } else {
                door_writeln("");
            }
        }
    } while (ch != ESC);
    door_set_fore(door.normal_fore);
}
