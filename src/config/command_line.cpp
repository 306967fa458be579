// The command line the BBS starts the door with (/B /C /H /L /M /N /P /R /U /V /W).
#include "config/config.h"

#include <string>

#include "console/start_error.h"
#include "console/text_file.h"
#include "host/host.h"

bool force_local = false;
bool force_utf8 = false;
CountedString<2> config_file_suffix;

namespace {

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_text(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

// The directory keeps its letter case: Linux paths are case-sensitive.
Text drop_directory(std::string_view text)
{
    Text dir(text);
    if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir.push_back('/');
    return dir;
}

// The descriptor of /H: decimal digits and nothing else. A BBS that hands
// over a handle writes its number; "abc" or an overflow read as 0 would make
// the door take its own standard input for the caller's line.
bool handle_number(std::string_view text, int& fd)
{
    if (text.empty() || text.size() > 9) return false;
    int n = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    fd = n;
    return true;
}

} // namespace

void parse_command_line(const ConfigFields& f)
{
    force_local = false;
    force_utf8 = false;
    config_file_suffix.clear();
    f.drop_file_dir.clear();

    for (int i = 1; i <= host_arg_count(); ++i) {
        const std::string raw = host_arg(i);
        if (raw.size() < 2 || raw[0] != '/') continue;
        const std::string text = upper_text(std::string_view(raw).substr(2));
        switch (upper(raw[1])) {
        case 'B': f.lock_baud = text_number(text); break;
        case 'C': f.com_port = static_cast<std::uint8_t>(text_number(text)); break;
        case 'H':
            if (!handle_number(text, f.line_handle)) {
                config_error(raw + ": not a descriptor number");
                start_error_exit();
            }
            f.use_fossil = true;
            break;
        case 'L': force_local = true; break;
        case 'M': config_file_suffix = CountedString<2>(text); break;
        case 'N': f.node_number = static_cast<std::uint8_t>(text_number(text)); break;
        case 'P': f.drop_file_dir = drop_directory(std::string_view(raw).substr(2)); break;
        case 'R': f.forced_emulation = 4; break;
        case 'U': force_utf8 = true; break;
        case 'V': f.local_screen_off = true; break;
        case 'W': f.dos5_release_slices = true; break;
        default: break;
        }
    }
}
