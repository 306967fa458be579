// CALLINFO.BBS: name, security level, minutes, colour, kind of call, port and
// speed from the first 31 lines.
#include "dropfile/drop_text.h"

DropError read_callinfo_bbs(std::string_view bytes, const DropFileFields& f)
{
    const auto line = drop_lines(bytes, 31);

    drop_split_name(line[1], 0, false, f.user_first_name, f.user_last_name);
    f.security_level = static_cast<std::uint16_t>(drop_number(line[4]));
    f.minutes_left = static_cast<std::int16_t>(drop_number(line[5]));
    f.graphics_mode = upper_case(line[6]) == "COLOR" ? GraphicsMode::ansi : GraphicsMode::text;
    f.local_mode = upper_case(line[28]) != "REMOTE";
    f.com_port = drop_com_port(line[29]);
    f.baud_rate = drop_number(line[31]);
    return {};
}
