// The local ANSI interpreter: shows display files on the sysop's console as
// a caller's ANSI terminal shows them. Bytes in, console model changes out.
#pragma once

#include <cstdint>
#include <string_view>

void ansi_local_char(std::uint8_t c);
void ansi_local_text(std::string_view text);
void ansi_local_reset();
void ansi_attribute(int n);
