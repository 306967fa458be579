// Choosing the reader by BBS kind, the local caller, and the rules that every
// reader shares: numbers, names, upper case, the error exit.
#include "dropfile/dropfile.h"

#include <string>
#include <vector>

#include "console/start_error.h"
#include "console/text_file.h"
#include "host/host.h"

namespace {

bool is_separator(char c, bool nul_is_separator) { return c == ' ' || (nul_is_separator && c == '\0'); }

} // namespace

void read_drop_file(BbsType bbs_type, const DropFileFields& f)
{
    f.baud_rate = 0;
    switch (bbs_type) {
    case 1: set_local_caller(f); break;
    case 3:
    case 7: read_dorinfo(bbs_type, f); break;
    case 4: read_pcboard12(f); break;
    case 5: read_chain_txt(f); break;
    case 6:
    case 10: read_pcboard_sys(bbs_type, f); break;
    case 8: read_info_bbs(f); break;
    case 9: read_callinfo_bbs(f); break;
    case 11: read_door_sys(f); break;
    case 12: read_sfdoors_dat(f); break;
    case 13: read_jumper_dat(f); break;
    case 14: read_tribbs_sys(f); break;
    case 15: read_door32_sys(f); break;
    default: break;
    }
    f.user_first_name = upper_case(f.user_first_name);
    f.user_last_name = upper_case(f.user_last_name);
    if (f.node_number == 0) f.node_number = 1;
    f.ansi_enabled = f.graphics_mode >= 3;
    if (f.minutes_left > static_cast<int>(f.max_minutes)) f.minutes_left = static_cast<std::int16_t>(f.max_minutes);
}

std::string drop_file_name(BbsType bbs_type, std::uint8_t node_number)
{
    switch (bbs_type) {
    case 3:
    case 7: return "DORINFO" + std::to_string(node_number) + ".DEF";
    case 4: return "PCBOARD.SYS";
    case 5: return "chain.txt";
    case 6:
    case 10: return "PCBoard.Sys";
    case 8: return "info.bbs";
    case 9: return "callinfo.bbs";
    case 11: return "DOOR.SYS";
    case 12: return "SFDOORS.DAT";
    case 13: return "JUMPER.DAT";
    case 14: return "TRIBBS.SYS";
    case 15: return "DOOR32.SYS";
    default: return {};
    }
}

void set_local_caller(const DropFileFields& f)
{
    const std::int32_t node = drop_number(host_arg(1));
    if (node > 0) f.node_number = static_cast<std::uint8_t>(node);
    f.local_mode = true;
    f.user_first_name = "Local";
    f.user_last_name.clear();
    f.graphics_mode = 3;
    f.minutes_left = 120;
    f.security_level = 255;
}

void drop_file_error(std::string_view message)
{
    start_error_show(message);
    start_error_exit();
}

Text upper_case(std::string_view text)
{
    Text out;
    for (char c : text) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    return out;
}

std::int32_t drop_number(std::string_view text) { return text_number(text); }

void split_name(std::string_view text, std::size_t limit, bool nul_is_separator, Text& first, Text& last)
{
    if (limit != 0 && text.size() > limit) text = text.substr(0, limit);
    first.clear();
    last.clear();
    std::size_t i = 0;
    int word = 0;
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i], nul_is_separator)) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_separator(text[i], nul_is_separator)) ++i;
        if (i == start) break;
        const std::string_view w = text.substr(start, i - start);
        if (word == 0) {
            first = w;
        } else {
            if (word > 1) last.push_back(' ');
            last.append(w);
        }
        ++word;
    }
}
