// The local ANSI interpreter: shows display files on the sysop's console as
// a caller's ANSI terminal shows them. Bytes in, console model changes out;
// nothing here reaches the caller. Understood sequences: docs/ansi-sequences.md.
//
//   ansi_local_char(c)    process one byte
//   ansi_local_text(s)    process bytes in order, as ansi_local_char would
//   ansi_local_reset()    end any sequence, bold and blink off (door_init)
//   ansi_local_power_on() every field as at program start (tests, --show)
//   ansi_attribute(n)     apply one SGR parameter of an attribute list
#pragma once

#include <cstdint>
#include <string_view>

void ansi_local_char(std::uint8_t c);
void ansi_local_text(std::string_view text);
void ansi_local_reset();
void ansi_local_power_on();
void ansi_attribute(int n);
