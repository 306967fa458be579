// The door core's path to the caller's line: the serial selection layer, or
// a test's stand-in for it.
//
// Everything the door sends passes line_send or line_send_run, so that is
// where CP437 becomes UTF-8 for a caller whose terminal decodes it
// (door.charset): bytes 80h-FFh go out as their glyphs, every other byte as
// it is. Escape sequences and control bytes are all below 80h, so they pass
// untouched without being parsed. What comes out is what the serial layer
// sends on (its telnet filter and 0xFF doubling see these bytes).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "comm/comm.h"
#include "door/door.h"

// A stand-in line for tests: bytes the door sends land in `sent`, bytes in
// `to_receive` are what the caller types, `carrier` is the carrier detect.
// `polls` counts the door's looks for a received byte; `on_poll`, when set,
// is called at each look (a test acts at a chosen pass of a wait).
struct DoorLineSeam {
    std::string sent;
    std::string to_receive;
    bool carrier = true;
    int purges = 0;
    int polls = 0;
    void (*on_poll)(int poll) = nullptr;
};
// Non-null: the door talks to this instead of the serial layer.
extern DoorLineSeam* door_line_seam;

// The seam's halves of line_char_ready and line_send.
bool line_seam_char_ready();
void line_seam_send(std::uint8_t c);

bool line_carrier();
inline bool line_char_ready() { return door_line_seam ? line_seam_char_ready() : comm_char_ready(); }
// Characters that can be sent now without the line needing a service (a
// UTF-8 caller's glyph takes up to three bytes); 0: line_make_room is due.
// The stand-in line offers none: it is looked at before every character.
inline std::size_t line_room()
{
    if (door_line_seam) return 0;
    const std::size_t bytes = comm_room();
    return door.charset == Charset::utf8 ? bytes / 3 : bytes;
}
inline void line_make_room()
{
    if (!door_line_seam) comm_make_room();
}
// The door now waits for input: everything queued goes to the caller.
inline void line_hand_over()
{
    if (!door_line_seam) comm_hand_over();
}
std::uint8_t line_receive();
// A byte 80h-FFh for a UTF-8 caller: its glyph's bytes.
void line_send_glyph(std::uint8_t c);
inline void line_send(std::uint8_t c)
{
    if (c >= 0x80 && door.charset == Charset::utf8)
        line_send_glyph(c);
    else if (door_line_seam)
        line_seam_send(c);
    else
        comm_send_char(c);
}
// line_send for each byte, in order.
void line_send_run(std::string_view bytes);
void line_purge_output();
