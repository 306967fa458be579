// Turning what the sysop's terminal reports into PC key codes.
//
// Pure: no I/O, no curses state. The terminal reader hands over what one
// get_wch() gave (a curses key code, or a character of the locale) and
// queues the bytes that come back.
#pragma once

#include <cstdint>

// Up to two key bytes: an ordinary key is one byte, an extended key is 0
// followed by its PC scan code. count 0: nothing for the door.
struct PcKey {
    std::uint8_t bytes[2] = {0, 0};
    int count = 0;
    bool operator==(const PcKey&) const = default;
};

// A curses function-key code (KEY_UP, KEY_F(1), KEY_BACKSPACE ...).
PcKey host_key_from_code(int code);
// A character typed: control and ASCII bytes as they are (DEL reads as BS,
// as the door expects), others as their CP437 byte when there is one.
PcKey host_key_from_char(char32_t ch);

// The CP437 byte that shows ch; false when code page 437 has no such glyph.
// Control bytes are never the answer: 00h-1Fh and 7Fh only come as typed.
bool unicode_to_cp437(char32_t ch, std::uint8_t& byte);
