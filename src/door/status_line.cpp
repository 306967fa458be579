// The sysop's status line on the last row: caller, program and node.
#include <string>

#include "console/console.h"
#include "console/environment.h"
#include "door/door.h"

void door_status_line()
{
    // Read before the window changes and put back after the last change; both windows start at
    // 1,1, so the coordinates still fit.
    const int x = console_where_x();
    const int y = console_where_y();
    cursor_hide();
    console_window(1, 1, 80, door.screen_rows);
    const std::uint16_t saved_fore = door.local_fore;
    const std::uint16_t saved_back = door.local_back;
    door_local_fore(door.status_fore);
    door_local_back(door.status_back);

    // Without this flag nothing is written; whoever changes the name or node must set it.
    if (door.status_redraw) {
        console_goto_xy(1, door.screen_rows);
        console_clear_eol();
        std::string name = door.user_first_name.str() + " " + door.user_last_name.str();
        console_write(name);
        std::string t = std::string(program_name) + " N" + number_text(door.node_number).str();
        // Centres the text on column 40: 12 characters start at column 34.
        console_goto_xy(40 - static_cast<int>(t.size() / 2), door.screen_rows);
        console_write(t + "             ESC=Exit");
        door.status_redraw = false;
    }

    door_local_fore(static_cast<std::uint8_t>(saved_fore));
    door_local_back(static_cast<std::uint8_t>(saved_back));
    // Leaves the last row out, so scrolling text cannot push the status line away.
    console_window(1, 1, 80, door.screen_rows - 1);
    console_goto_xy(x, y);
    if (!door.local_screen_off) cursor_normal();
}
