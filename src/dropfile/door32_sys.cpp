// DOOR32.SYS: the kind of call and the handle of its connection, the speed,
// the caller, security level, minutes, emulation and node from the first 11
// lines. Line 4 (the BBS software) and line 5 (the user record) are not used.
#include "common/descriptor_number.h"
#include "dropfile/drop_text.h"

namespace {

// The handle of line 2: -1 or decimal digits, blanks around allowed. Read as
// 0 by the number rule, a garbled handle would make the door serve its own
// standard input as the caller's line; so it ends the start instead.
bool handle_number(std::string_view text, int& fd)
{
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    text = drop_trim_right(text);
    if (text == "-1") {
        fd = -1;
        return true;
    }
    return descriptor_number(text, fd);
}

// Line 10 to the graphics modes of the other formats: ASCII is plain text,
// AVATAR is served as ANSI (the door writes no AVATAR codes), and a terminal
// that takes anything gets ANSI.
GraphicsMode emulation_mode(std::string_view text)
{
    switch (drop_number(text)) {
    case 1:
    case 2:
    case 4: return GraphicsMode::ansi;
    case 3: return GraphicsMode::rip;
    default: return GraphicsMode::text;
    }
}

} // namespace

DropError read_door32_sys(std::string_view bytes, const DropFileFields& f)
{
    const auto line = drop_lines(bytes, 11);

    const std::int32_t comm_type = drop_number(line[1]);
    // A type the format does not know is taken as comm type 0, as a value
    // that is no number is.
    f.door32_comm_type = comm_type == 1 || comm_type == 2 ? static_cast<std::uint8_t>(comm_type) : 0;
    f.com_port = 0;
    int fd = -1;
    const bool handle_read = handle_number(line[2], fd);
    f.door32_handle = handle_read ? fd : -1;
    // Only /H sets these before the drop file: the BBS named the line on
    // the command line, which is the one served whatever the handle says.
    const bool named_by_parameter = f.line_handle >= 0 || !f.connect_host.empty();
    if (named_by_parameter) {
        f.use_fossil = true;
        f.local_mode = false;
    } else if (f.door32_comm_type == 0) {
        // Local unless door_init finds the line the BBS meant (a socket
        // handle, or stdin/stdout that are not the sysop's terminal): that
        // takes facts about descriptors, which a reader of bytes has not.
        f.local_mode = true;
    } else {
        if (!handle_read)
            return {DropErrorKind::bad_value,
                    "DOOR32.SYS line 2: comm handle \"" + line[2].str() + "\" is not a descriptor number"};
        // Only the FOSSIL back end serves a descriptor, and no DEVICEn
        // comes first.
        f.local_mode = false;
        f.use_fossil = true;
        f.line_handle = fd;
        f.telnet = f.door32_comm_type == 2 && fd >= 0 && !f.telnet_off;
    }
    f.baud_rate = drop_number(line[3]);
    // The real name, as the other formats give it; the alias stands in for
    // a BBS that leaves it empty.
    const Text& name = drop_trim_right(line[6].view()).empty() ? line[7] : line[6];
    drop_split_name(upper_case(name), 0, false, f.user_first_name, f.user_last_name);
    f.security_level = static_cast<std::uint16_t>(drop_number(line[8]));
    f.minutes_left = static_cast<std::int16_t>(drop_number(line[9]));
    f.graphics_mode = emulation_mode(line[10]);
    // A BBS that leaves the node out keeps the one of /N.
    if (const std::int32_t node = drop_number(line[11]); node > 0) f.node_number = static_cast<std::uint8_t>(node);
    return {};
}
