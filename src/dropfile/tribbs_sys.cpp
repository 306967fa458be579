// TRIBBS.SYS: name, colour, minutes, node, port and the locked speed from the
// first 14 lines.
#include "dropfile/drop_text.h"

// Fills the fields from numbered lines, with no security level taken from the file. The call is
// local as soon as the port, the speed or the locked speed is 0.
DropError read_tribbs_sys(std::string_view bytes, const DropFileFields& f)
{
    f.local_mode = false;
    f.security_level = 0;
    const auto line = drop_lines(bytes, 14);

    drop_split_name(upper_case(line[2]), 0, false, f.user_first_name, f.user_last_name);
    f.graphics_mode = line[6] == "Y" ? GraphicsMode::ansi : GraphicsMode::text;
    f.minutes_left = static_cast<std::int16_t>(drop_number(line[7]));
    f.node_number = static_cast<std::uint8_t>(drop_number(line[11]));
    f.com_port = static_cast<std::uint8_t>(drop_number(line[12]));
    if (f.com_port == 0) f.local_mode = true;
    f.baud_rate = drop_number(line[13]);
    if (f.baud_rate == 0) f.local_mode = true;
    f.baud_rate = drop_number(line[14]);
    f.lock_baud = f.baud_rate;
    if (f.baud_rate == 0) f.local_mode = true;
    return {};
}
