// The steps of door_key_waiting and door_write_char, inline: a display file
// takes both for every byte it shows. The operations themselves are these
// same steps.
#pragma once

#include <algorithm>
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
extern bool remote_pending;
// Bytes the caller sent during a probe that were not its answer: read as
// keys in this character set, before anything still on the line.
void keep_caller_bytes(std::string_view bytes, Charset charset);
// Forgets kept keys and a character that came in part (a test's fresh call).
void reset_caller_keys();
} // namespace door_detail

inline bool door_key_waiting_steps()
{
    if (!door.local_mode && (door_detail::remote_pending || line_char_ready())) return true;
    return console_key_waiting();
}

// The looks of a text being shown, one door_key_waiting before each of its
// characters: how many of them would find no key and change nothing but the
// look counts of the line and the console. door_count_looks takes n of them
// at once; the characters they stand before are then written.
inline std::uint32_t door_quiet_looks()
{
    std::uint32_t n = console_quiet_looks();
    if (!door.local_mode) {
        if (door_detail::remote_pending) return 0;
        n = std::min(n, line_quiet_looks());
    }
    return n;
}
inline void door_count_looks(std::uint32_t n)
{
    if (!door.local_mode) line_count_looks(n);
    console_count_looks(n);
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
