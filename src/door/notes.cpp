/*
 * Builds a caller's note as one string and hands it to a single locked append. The call log then
 * hears of success or loss, and the append's error number is returned either way.
 */
#include "door/notes.h"

#include <string>

#include "door/call_log.h"
#include "door/door.h"
#include "host/append_file.h"
#include "host/cp437.h"
#include "host/files.h"
#include "host/host.h"

std::string note_block(const HostTime& when, int node, std::string_view caller, std::string_view reason,
                       const std::vector<Text>& lines)
{
    // No newline is added here: call_log_line has to end the header line itself, or the reason
    // would run on behind the name.
    std::string block = call_log_line(when, node, cp437_text_to_utf8(caller));
    block += "  reason: " + cp437_text_to_utf8(reason) + "\n";
    for (const Text& line : lines) block += "  > " + cp437_text_to_utf8(line.view()) + "\n";
    block += "\n";
    return block;
}

int door_append_note(const Text& reason, const std::vector<Text>& lines)
{
    const std::string block = note_block(host_local_time(), door.node_number, door_caller_name(), reason.view(), lines);
    const int err = host_append_locked(notes_file_name, block);
    if (err == 0) {
        const std::size_t n = lines.size();
        door_call_log("note left in " + std::string(notes_file_name) + " (" + std::to_string(n) +
                      (n == 1 ? " line)" : " lines)"));
    } else {
        door_call_log("note lost: " + std::string(notes_file_name) + ": " + host_append_error_text(err));
    }
    return err;
}
