// DOOR.SYS: port, speed, name, security level, minutes and display from the
// first 20 lines.
#include "dropfile/drop_text.h"

DropError read_door_sys(std::string_view bytes, const DropFileFields& f)
{
    const auto line = drop_lines(bytes, 20);

    // "COM1:" less "COM", less the character after the digit.
    std::string port(line[1].view().substr(std::min<std::size_t>(3, line[1].size())));
    if (port.size() >= 2) port.erase(1, 1);
    f.com_port = static_cast<std::uint8_t>(drop_number(port));
    f.local_mode = f.com_port == 0;

    f.baud_rate = drop_number(line[5]);
    drop_split_name(upper_case(line[10]), 0, false, f.user_first_name, f.user_last_name);
    f.security_level = static_cast<std::uint16_t>(drop_number(line[15]));
    f.minutes_left = static_cast<std::int16_t>(drop_number(line[19]));
    f.graphics_mode = line[20] == "GR"    ? GraphicsMode::ansi
                      : line[20] == "RIP" ? GraphicsMode::rip
                                          : GraphicsMode::text;
    return {};
}
