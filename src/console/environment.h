// Environment probes: the video adapter (a PC has one; a terminal answers as
// a colour EGA/VGA), the cursor shape (here: cursor shown or hidden on the
// sysop's terminal), and numbers as decimal text.
#pragma once

#include <cstdint>

#include "common/counted_string.h"

bool ega_present();
std::uint8_t video_adapter_type();
std::uint16_t char_height();
void cursor_hide();
void cursor_normal();
Text number_text(std::int16_t n);
