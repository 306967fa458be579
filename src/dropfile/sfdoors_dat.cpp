// SFDOORS.DAT (Spitfire): name, speed, port, minutes, colour and security
// level from the first 11 lines.
#include "dropfile/drop_text.h"

DropError read_sfdoors_dat(std::string_view bytes, const DropFileFields& f)
{
    const auto line = drop_lines(bytes, 11);

    drop_split_name(upper_case(line[2]), 0, false, f.user_first_name, f.user_last_name);
    f.baud_rate = drop_number(line[5]);
    f.com_port = static_cast<std::uint8_t>(drop_number(line[6]));
    // Spitfire writes a local logon as speed 0 on port 1: nobody is on COM1.
    f.local_mode = f.com_port == 0 || f.baud_rate == 0;
    f.minutes_left = static_cast<std::int16_t>(drop_number(line[7]));
    f.graphics_mode = upper_case(line[10]) == "TRUE" ? GraphicsMode::ansi : GraphicsMode::text;
    f.security_level = static_cast<std::uint16_t>(drop_number(line[11]));
    return {};
}
