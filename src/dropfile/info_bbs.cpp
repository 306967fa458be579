// INFO.BBS (Phoenix): name, line, security level, kind of call, minutes and
// colour from the first 9 lines.
#include "dropfile/drop_text.h"

DropError read_info_bbs(std::string_view bytes, const DropFileFields& f)
{
    const auto line = drop_lines(bytes, 9);

    drop_split_name(line[1], 25, true, f.user_first_name, f.user_last_name);
    f.baud_rate = drop_number(line[2]);
    f.com_port = static_cast<std::uint8_t>(drop_number(line[3]));
    f.security_level = static_cast<std::uint16_t>(drop_number(line[4]));
    f.local_mode = upper_case(line[5]) == "TRUE";
    f.minutes_left = static_cast<std::int16_t>(drop_number(line[7]));
    f.graphics_mode = line[8] == "TRUE" ? GraphicsMode::ansi : GraphicsMode::text;
    return {};
}
