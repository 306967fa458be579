#include "door/chat_record.h"

#include <cerrno>
#include <string>

#include "common/control_bytes.h"
#include "door/call_log.h"
#include "door/chat_transcript.h"
#include "door/door.h"
#include "host/append_file.h"
#include "host/host.h"

namespace {

// The chat's record, owned here: one chat at a time.
struct ChatRecord {
    bool chatting = false;
    std::int64_t began_ms = 0;
    ChatTranscript transcript;
    bool warned = false;
    // A transcript that another process kept locked for a whole wait is
    // tried once per line after that: the chat does not stop at every line.
    int lock_wait_ms = host_append_lock_wait_ms;
};
ChatRecord record;

void write_lines(const std::vector<TranscriptLine>& lines)
{
    if (door.chat_log.empty() || lines.empty()) return;
    const HostTime now = host_local_time();
    for (const TranscriptLine& line : lines) {
        const int err =
            host_append_locked(door.chat_log.str().c_str(),
                               call_log_line(now, door.node_number, transcript_event(line)), record.lock_wait_ms);
        if (err == EWOULDBLOCK) record.lock_wait_ms = 0;
        if (err != 0 && !record.warned) {
            record.warned = true;
            // Not on the console: the chat's text is there, and a line
            // written into it would land mid-row in what the sysop types.
            door_call_log_warning("Chat transcript " + door.chat_log.str() + " not written: " +
                                  host_append_error_text(err));
        }
    }
}

void end_chat(std::string_view by)
{
    if (!record.chatting) return;
    record.chatting = false;
    write_lines(record.transcript.finish());
    const std::int64_t seconds = (host_now_ms() - record.began_ms) / 1000;
    door_call_log("chat ended after " + chat_length_text(seconds) + " by " + std::string(by));
}

} // namespace

void door_chat_begin()
{
    record.chatting = true;
    record.began_ms = host_now_ms();
    record.transcript = ChatTranscript {};
}

void door_chat_key(std::uint8_t ch, bool remote)
{
    if (!record.chatting) return;
    if (ch == ESC) {
        end_chat(remote ? "caller ESC" : "sysop ESC");
        return;
    }
    write_lines(record.transcript.key(ch, remote ? Typist::caller : Typist::sysop));
}

void door_chat_cut(std::string_view by) { end_chat(by); }
