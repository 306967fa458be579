// JUMPER.DAT (2AM): names, minutes, port, speed and display from the first
// 16 lines.
#include "dropfile/drop_text.h"

// Both local-mode tests stand on their own: a port of 0 or a speed of 0 is enough to make the call
// local, whatever the other one says.
DropError read_jumper_dat(std::string_view bytes, const DropFileFields& f)
{
    f.local_mode = false;
    f.security_level = 0;
    const auto line = drop_lines(bytes, 16);

    f.user_first_name = line[5];
    f.user_last_name = line[6];
    f.minutes_left = static_cast<std::int16_t>(drop_number(line[8]));
    f.com_port = static_cast<std::uint8_t>(drop_number(line[9]));
    if (f.com_port == 0) f.local_mode = true;
    f.baud_rate = drop_number(line[10]);
    if (f.baud_rate == 0) f.local_mode = true;

    f.graphics_mode = GraphicsMode::text;
    if (line[15] == "TRUE" && line[16] == "FALSE") f.graphics_mode = GraphicsMode::ascii;
    if (line[16] == "TRUE") f.graphics_mode = GraphicsMode::ansi;
    return {};
}
