// DORINFO<node>.DEF (QUICK and RBBS): port, speed, names, display, security
// level and minutes from the first 12 lines.
#include "dropfile/drop_text.h"

namespace {

// The number at the start of the line: "2400 BAUD,N,8,1", "19200BAUD" and a
// bare "57600" all give their speed; "LOCAL" gives 0.
std::int32_t leading_speed(std::string_view text)
{
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return 0;
    std::int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        value = value * 10 + (text[i] - '0');
        if (value > 2147483647) return 0;
    }
    return static_cast<std::int32_t>(value);
}

} // namespace

DropError read_dorinfo(BbsType bbs_type, std::string_view bytes, const DropFileFields& f)
{
    if (bbs_type == BbsType::quick) f.dorinfo_color1 = true;
    const auto line = drop_lines(bytes, 12);
    f.local_mode = false;

    f.com_port = drop_com_port(line[4]);
    if (f.com_port == 0) f.local_mode = true;

    f.baud_rate = leading_speed(line[5]);
    if (f.baud_rate == 0) f.local_mode = true;

    f.user_first_name = line[7];
    f.user_last_name = line[8];
    const int graphics = static_cast<std::uint8_t>(drop_number(drop_trim_right(line[10]))) + 1 + (f.dorinfo_color1 ? 1 : 0);
    f.graphics_mode = static_cast<GraphicsMode>(graphics);
    f.security_level = static_cast<std::uint16_t>(drop_number(drop_trim_right(line[11])));
    f.minutes_left = static_cast<std::int16_t>(drop_number(drop_trim_right(line[12])));
    f.user_first_name = upper_case(f.user_first_name);
    f.user_last_name = upper_case(f.user_last_name);
    return {};
}
