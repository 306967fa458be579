// The --show preview (see show.h).
#include "door/show.h"

#include <cstdio>
#include <string>

#include "console/ansi_local.h"
#include "console/console.h"
#include "door/display_file.h"
#include "door/door.h"
#include "host/terminal.h"

namespace {

// Row 25 is outside the file's window, so the note stays while the file
// scrolls. It keeps short of the last column: a write there would wrap and
// scroll the one-row window blank.
void note_on_row_25(const std::string& note)
{
    console_window(1, 25, 80, 25);
    console_text_color(door.status_fore);
    console_text_background(door.status_back);
    console_clear_window();
    console_write(note.substr(0, 79));
    console_text_color(7);
    console_text_background(0);
}

} // namespace

int door_show_main(const char* file)
{
    door = DoorState {};
    door.local_mode = true;
    door.status_line_on = false;
    door.graphics_mode = GraphicsMode::ansi;

    DisplayFile shown = door_open_display(file, door.graphics_mode);
    if (shown.fd < 0) {
        std::string tried;
        for (const std::string& candidate : shown.tried) tried += (tried.empty() ? "" : ", ") + candidate;
        std::fprintf(stderr, "corvchat: --show %s: no such display file (tried %s)\n", file, tried.c_str());
        return 1;
    }

    ansi_local_power_on();
    console_window(1, 1, 80, 25);
    console_clear_window();
    console_attach_terminal(false);
    if (host_term_present())
        note_on_row_25(" " + shown.name + "  -  Ctrl-S pauses, Ctrl-K stops; any key at the end closes");
    else
        std::fprintf(stderr, "corvchat: --show %s: showing %s\n", file, shown.name.c_str());
    console_window(1, 1, 80, 24);

    door_send_display(shown);
    console_present(true);
    // Headless there is no key to wait for; the preview just ends.
    if (host_term_present()) console_read_key();
    return 0;
}
