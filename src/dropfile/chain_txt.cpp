// CHAIN.TXT (WWIV): the caller, the kind of call, time left, the line, and
// the only BBS and sysop names any drop file gives.
#include "dropfile/drop_text.h"

namespace {

// Whole seconds of a text such as "3600.00" (leading blanks skipped): the
// digits before the point, at most 65535; a text that is no number gives 0.
std::uint16_t whole_seconds(std::string_view text)
{
    text = drop_trim_right(text);
    std::size_t i = text.find_first_not_of(' ');
    if (i == std::string_view::npos) return 0;
    bool negative = false;
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    std::uint32_t seconds = 0;
    bool digits = false;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        digits = true;
        if (seconds < 65535) seconds = seconds * 10 + static_cast<std::uint32_t>(text[i] - '0');
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) digits = true;
    }
    if (!digits || i != text.size() || negative) return 0;
    return static_cast<std::uint16_t>(seconds > 65535 ? 65535 : seconds);
}

} // namespace

DropError read_chain_txt(std::string_view bytes, const DropFileFields& f)
{
    const auto line = drop_lines(bytes, 23);

    drop_split_name(line[2], 0, false, f.user_first_name, f.user_last_name);
    f.security_level = static_cast<std::uint16_t>(drop_number(line[11]));
    f.graphics_mode = line[14] == "0" ? GraphicsMode::text : GraphicsMode::ansi;
    f.local_mode = line[15] == "0";
    f.minutes_left = static_cast<std::int16_t>(whole_seconds(line[16]) / 60);
    f.baud_rate = drop_number(line[20]);
    f.com_port = static_cast<std::uint8_t>(drop_number(line[21]));
    f.bbs_name = line[22];
    drop_split_name(line[23], 0, false, f.sysop_first_name, f.sysop_last_name);
    return {};
}
