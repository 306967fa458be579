// After the not-available screen: the way back to the BBS, or a few lines
// the caller leaves for the sysop in notes.log.
#include <cstdint>
#include <string_view>
#include <vector>

#include "door/door.h"
#include "door/notes.h"
#include "program/program.h"

namespace {

// door_read_line hands out an answer typed ahead after a ";" without the
// line end it gives a typed one.
bool answer_typed_ahead()
{
    const std::string_view ahead = door.stacked_input.view();
    return !ahead.empty() && ahead.front() != ';';
}

// Up to three lines; an empty line ends them early. A hang-up or the
// inactivity limit ends the call inside door_read_line, before anything
// is written, so a note is only ever kept whole.
std::vector<Text> read_note_lines()
{
    std::vector<Text> lines;
    while (static_cast<int>(lines.size()) < note_max_lines) {
        door_set_fore(10);
        door_write("> ");
        Text line;
        const bool typed_ahead = answer_typed_ahead();
        door_read_line(line, note_line_length, true);
        if (typed_ahead) door_writeln("");
        if (line.empty()) break;
        lines.push_back(line);
    }
    return lines;
}

void leave_note(const Text& reason)
{
    door_writeln("");
    door_writeln("");
    door_set_fore(14);
    door_writeln("Leave a few words for the sysop: up to three lines, an empty line ends.");
    const std::vector<Text> lines = read_note_lines();
    door_set_fore(14);
    if (lines.empty()) {
        door_writeln("No note left.");
        return;
    }
    // PAGECMD told the sysop of the page already; the note waits in the log.
    if (door_append_note(reason, lines) == 0)
        door_writeln("Thank you. The sysop will find your note.");
    else
        door_writeln("Sorry, your note could not be kept.");
}

} // namespace

void end_unanswered_page(const Text& reason)
{
    door_set_fore(14);
    if (!door.notes) {
        door_write("Press any key to continue");
        std::uint8_t key = 0;
        door_read_key(key);
        return;
    }
    door_write("Press any key to continue, or L to leave the sysop a note");
    std::uint8_t key = 0;
    door_read_key(key);
    if (key == 'L' || key == 'l') leave_note(reason);
}
