#include "door/notes.h"

#include <string>

#include "door/call_log.h"
#include "door/door.h"
#include "host/append_file.h"
#include "host/cp437.h"
#include "host/files.h"
#include "host/host.h"

namespace {

std::string utf8(std::string_view cp437)
{
    std::string out;
    out.reserve(cp437.size());
    for (char c : cp437) out += cp437_utf8(static_cast<std::uint8_t>(c));
    return out;
}

std::string caller_name()
{
    std::string name = door.user_first_name.str();
    if (!door.user_last_name.empty()) name += " " + door.user_last_name.str();
    return name;
}

} // namespace

std::string note_block(const HostTime& when, int node, std::string_view caller, std::string_view reason,
                       const std::vector<Text>& lines)
{
    std::string block = call_log_line(when, node, utf8(caller));
    block += "  reason: " + utf8(reason) + "\n";
    for (const Text& line : lines) block += "  > " + utf8(line.view()) + "\n";
    block += "\n";
    return block;
}

int door_append_note(const Text& reason, const std::vector<Text>& lines)
{
    const std::string block = note_block(host_local_time(), door.node_number, caller_name(), reason.view(), lines);
    const int err = host_append_locked(notes_file_name, block);
    if (err == 0) {
        const std::size_t n = lines.size();
        door_call_log("note left in " + std::string(notes_file_name) + " (" + std::to_string(n) +
                      (n == 1 ? " line)" : " lines)"));
    } else {
        door_call_log("note lost: " + std::string(notes_file_name) + ": " + host_error_text(err));
    }
    return err;
}
