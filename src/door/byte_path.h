// The door's key check and the steps of door_write_char, inline: a display
// file takes them for its characters. The operation door_write_char is these
// same steps.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "console/ansi_local.h"
#include "console/console.h"
#include "door/door.h"
#include "door/line.h"

namespace door_detail {
// Keys of the caller wait for the next reads: one that came in the same
// pass as a local key, the key after a broken UTF-8 character, the keys
// typed while the start-up probes listened.
bool caller_keys_pending();
// Bytes the caller sent during a probe that were not its answer: read as
// keys in this character set, before anything still on the line.
void keep_caller_bytes(std::string_view bytes, Charset charset);
// Forgets kept keys and a character that came in part (a test's fresh call).
void reset_caller_keys();
// The look of a busy door: door_poll_remote's reading, the key found left
// first in line, except that a key sequence begun waits for its rest only
// when the line has more to say now.
bool caller_key_look();
} // namespace door_detail

// The door's key check: a key of the caller's (kept, or on the line), or
// the sysop's. It makes no wait and reads no clock.
inline bool door_key_check()
{
    if (!door.local_mode && door_detail::caller_key_look()) return true;
    return console_key_waiting();
}

// Characters the door can send now without its line needing a service (no
// bound on a local call); door_make_room is that service.
inline std::size_t door_line_room() { return door.local_mode ? SIZE_MAX : line_room(); }
inline void door_make_room()
{
    if (!door.local_mode) comm_make_room();
}

// door_write_char for each character of a run, in one piece: the same bytes
// reach the line, and the console gets the same echo.
void door_write_run(std::string_view run);

inline void door_write_char_steps(std::uint8_t c)
{
    if (!door.local_mode) line_send(c);
    if (door.local_screen_off) {
        console_goto_xy(console_where_x() + 1, console_where_y());
    } else if (door.local_ansi) {
        ansi_local_char(c);
    } else {
        console_write_char(c);
    }
}
