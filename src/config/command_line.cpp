// The command line the BBS starts the door with (/B /C /H /L /M /N /P /R /U /V /W);
// /H names a descriptor or a host:port to connect to.
#include "config/config.h"

#include <string>

#include "common/descriptor_number.h"
#include "host/files.h"
#include "host/host.h"
#include "services/start_error.h"
#include "services/text_file.h"

namespace {

CommandLineKept kept;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string upper_text(std::string_view s)
{
    std::string out(s);
    for (char& c : out) c = upper(c);
    return out;
}

// The directory keeps its letter case: Linux paths are case-sensitive. A
// path that names an existing regular file is the drop file itself (BBSes
// such as ENiGMA½ and Synchronet hand over the file's full path), kept
// without the slash that marks a folder.
Text drop_directory(std::string_view text)
{
    Text dir(text);
    if (!dir.empty() && dir.back() != '/' && dir.back() != '\\' && host_is_regular_file(dir.str())) return dir;
    if (dir.empty() || (dir.back() != '/' && dir.back() != '\\')) dir.push_back('/');
    return dir;
}

// The target of /H<host>:<port>: an IPv4 literal, [IPv6 literal] or
// localhost, and a port of 1 to 65535. Names that need a resolver are left
// out: a start must not hang on a name server.
bool connect_target(std::string_view text, Text& host, std::uint16_t& port)
{
    std::string_view name;
    std::string_view rest;
    if (!text.empty() && text.front() == '[') {
        const std::size_t close = text.find(']');
        if (close == std::string_view::npos) return false;
        name = text.substr(1, close - 1);
        rest = text.substr(close + 1);
        if (name.empty() || name.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos ||
            name.find(':') == std::string_view::npos)
            return false;
    } else {
        const std::size_t colon = text.find(':');
        if (colon == std::string_view::npos) return false;
        name = text.substr(0, colon);
        rest = text.substr(colon);
        if (upper_text(name) == "LOCALHOST")
            name = "localhost";
        else if (name.empty() || name.find_first_not_of("0123456789.") != std::string_view::npos)
            return false;
    }
    int n = 0;
    if (rest.size() < 2 || rest.size() > 6 || rest.front() != ':' || !descriptor_number(rest.substr(1), n) || n < 1 ||
        n > 65535)
        return false;
    host = name;
    port = static_cast<std::uint16_t>(n);
    return true;
}

} // namespace

const CommandLineKept& command_line_kept() { return kept; }

void parse_command_line(const ConfigFields& f)
{
    kept = {};
    f.drop_file_dir.clear();

    for (int i = 1; i <= host_arg_count(); ++i) {
        const std::string raw = host_arg(i);
        if (raw.size() < 2 || raw[0] != '/') continue;
        const std::string text = upper_text(std::string_view(raw).substr(2));
        switch (upper(raw[1])) {
        case 'B': f.lock_baud = text_number(text); break;
        case 'C': f.com_port = static_cast<std::uint8_t>(text_number(text)); break;
        case 'H':
            // Digits name a descriptor; host:port a TCP port to connect to.
            // The later /H wins, as for every parameter.
            if (descriptor_number(text, f.line_handle)) {
                f.connect_host.clear();
                f.connect_port = 0;
            } else if (connect_target(std::string_view(raw).substr(2), f.connect_host, f.connect_port)) {
                f.line_handle = -1;
            } else {
                config_error(raw + (raw.find(':') == std::string::npos
                                        ? ": not a descriptor number"
                                        : ": not a host:port to connect to (an IPv4 address, [IPv6 address] "
                                          "or localhost, and a port of 1 to 65535)"));
                start_error_exit();
            }
            f.use_fossil = true;
            break;
        case 'L': kept.force_local = true; break;
        case 'M': kept.config_file_suffix = CountedString<2>(text); break;
        case 'N': f.node_number = static_cast<std::uint8_t>(text_number(text)); break;
        case 'P': f.drop_file_dir = drop_directory(std::string_view(raw).substr(2)); break;
        case 'R': f.forced_emulation = 4; break;
        case 'U': kept.force_utf8 = true; break;
        case 'V': f.local_screen_off = true; break;
        case 'W': f.dos5_release_slices = true; break;
        default: break;
        }
    }
}
