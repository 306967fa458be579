// The --show preview (see show.h).
#include "door/show.h"

#include "console/ansi_local.h"
#include "console/console.h"
#include "door/door.h"
#include "host/terminal.h"

int door_show_main(const char* file)
{
    door = DoorState {};
    door.local_mode = true;
    door.status_line_on = false;
    door.graphics_mode = 3;
    ansi_local_power_on();

    console_window(1, 1, 80, 25);
    console_clear_window();
    console_window(1, 1, 80, 24);
    console_attach_terminal(false);

    door_display_file(Text(file));
    console_present(true);
    // Headless there is no key to wait for; the preview just ends.
    if (host_term_present()) console_read_key();
    return 0;
}
