// The door core's path to the caller's line: the serial selection layer,
// called straight for what needs no conversion (the hand-over, the room's
// service, the bytes received), and here for what the caller's character
// set changes.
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

bool line_carrier();
inline bool line_char_ready() { return comm_char_ready(); }
// Characters that can be sent now without the line needing a service (a
// UTF-8 caller's glyph takes up to three bytes); 0: line_make_room is due.
inline std::size_t line_room()
{
    const std::size_t bytes = comm_room();
    return door.charset == Charset::utf8 ? bytes / 3 : bytes;
}
std::uint8_t line_receive();
// A byte 80h-FFh for a UTF-8 caller: its glyph's bytes.
void line_send_glyph(std::uint8_t c);
inline void line_send(std::uint8_t c)
{
    if (c >= 0x80 && door.charset == Charset::utf8)
        line_send_glyph(c);
    else
        comm_send_char(c);
}
// line_send for each byte, in order.
void line_send_run(std::string_view bytes);
void line_purge_output();
