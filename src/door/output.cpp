// Output to the caller and the console's echo of it.
#include <string>

#include "console/ansi_local.h"
#include "console/console.h"
#include "door/byte_path.h"
#include "door/door.h"
#include "door/line.h"
#include "host/host.h"

namespace {

// The echo rule: screen off moves the cursor only; display files go
// through the local ANSI interpreter; everything else is written plainly.
void echo(std::string_view text)
{
    if (door.local_screen_off) {
        console_goto_xy(console_where_x() + static_cast<int>(text.size()), console_where_y());
    } else if (door.local_ansi) {
        ansi_local_text(text);
    } else {
        console_write(text);
    }
}

void send_bytes(std::string_view bytes)
{
    if (!line_carrier()) door_carrier_lost();
    line_send_run(bytes);
}

} // namespace

void door_send_remote(const Text& text) { send_bytes(text.view()); }

void door_write_char(std::uint8_t c) { door_write_char_steps(c); }

void door_write_run(std::string_view run)
{
    if (!door.local_mode) line_send_run(run);
    if (door.local_screen_off) {
        // One column at a time, as door_write_char moves it: the cursor
        // stops at the window's edge rather than staying put, and stays
        // there for the rest of the run.
        const int y = console_where_y();
        for (std::size_t i = 0; i < run.size(); ++i) {
            const int x = console_where_x();
            console_goto_xy(x + 1, y);
            if (console_where_x() == x) break;
        }
    } else {
        echo(run);
    }
}

void door_write(const Text& text)
{
    if (!door.local_mode) {
        if (!line_carrier()) door_carrier_lost();
        line_send_run(text.view());
    }
    echo(text.view());
}

void door_writeln(const Text& text)
{
    // The line end always reaches the caller, also after a 254- or
    // 255-character text: text first, then CR LF.
    if (!door.local_mode) {
        if (text.size() + 2 <= Text::capacity) {
            send_bytes(std::string(text.view()) + "\r\n");
        } else {
            send_bytes(text.view());
            send_bytes("\r\n");
        }
    }
    if (door.local_screen_off) {
        echo(text.view());
        console_writeln("");
    } else if (door.local_ansi) {
        ansi_local_text(text.view());
        ansi_local_text("\r\n");
    } else {
        console_writeln(text.view());
    }
}

void door_clear_screen()
{
    // ANSI.SYS homes the cursor on ESC [2J; xterm-style terminals leave it
    // where it was, so the home is sent as well.
    if (!door.local_mode) door_send_remote("\x1b[2J\x1b[H");
    if (door.local_screen_off) {
        door_local_fore(door.status_fore);
        door_local_back(door.status_back);
    }
    console_clear_window();
    if (door.local_screen_off) door_local_notice();
}

void door_local_notice()
{
    std::string_view name = program_name;
    console_goto_xy(static_cast<int>((80 - name.size()) / 2), 10);
    console_write(name);
    console_goto_xy(26, 12);
    console_write("Local screen mode turned off.");
    console_goto_xy(1, 1);
}

void door_carrier_lost() { console_carrier_lost(); }

void door_hand_over()
{
    if (!door.local_mode) comm_hand_over();
}

void door_sleep(int ms)
{
    door_hand_over();
    console_present();
    host_delay(ms);
}
