// Environment probes on the Linux host: the sysop's terminal answers as a
// colour VGA with its 16-line font, and the cursor shape is only shown or
// hidden.
#include "console/environment.h"

#include <cstdio>

#include "console/console.h"

bool ega_present() { return true; }

std::uint8_t video_adapter_type() { return 3; }

std::uint16_t char_height() { return 16; }

void cursor_hide() { console_cursor_visible(false); }

void cursor_normal() { console_cursor_visible(true); }

Text number_text(std::int16_t n)
{
    char buf[8];
    int len = std::snprintf(buf, sizeof buf, "%d", static_cast<int>(n));
    return Text(std::string_view(buf, static_cast<std::size_t>(len)));
}
