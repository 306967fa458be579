// The credits screen, shown to both sides before the sysop page.
#include <string>

#include "console/console.h"
#include "door/door.h"
#include "program/program.h"

namespace {

// A negative count would turn into a huge size in the std::string constructor, so blanks must be
// zero or more.
Text indented(int blanks, std::string_view text) { return Text(std::string(blanks, ' ') + std::string(text)); }

// Nine blanks and 56 line characters: the rule fills columns 10 to 65.
Text separator() { return Text(std::string(9, ' ') + std::string(56, '\xC4')); }

} // namespace

void show_credits()
{
    console_set_activity(DoorActivity::credits);
    door_clear_screen();
    door_set_fore(9);
    door_writeln(separator());
    door_set_fore(3);
    door_writeln("");
    door_writeln("");
    // The compiler joins CORV_VERSION to the text, so it must stay a string literal; a longer one
    // grows to the right, as the indent is fixed.
    door_writeln(indented(14, "Corvantine Sysop Page & Chat Door version " CORV_VERSION));
    door_writeln(indented(25, "Written by the Corvantine crew"));
    door_writeln(indented(26, "Corvantine Software Works"));
    door_writeln("");
    door_writeln(indented(22, "To get the latest version call "));
    door_writeln(indented(30, "The Rookery BBS"));
    door_writeln(indented(27, "+1 555 0142 (33600 bps)"));
    door_writeln(indented(26, "sysop@corvantine.example"));
    door_writeln(indented(18, "https://corvantine.example/corvchat/"));
    door_writeln("");
    door_set_fore(9);
    door_writeln("");
    door_writeln(separator());
    door_writeln("");
    door_set_fore(14);
    door_writeln("");
    door_write("[ENTER] to continue");
    // The key read is never compared with Enter, so whichever one door_read_key returns ends the
    // screen.
    std::uint8_t key = 0;
    door_read_key(key);
}
