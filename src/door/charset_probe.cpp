// CHARSET AUTO: the caller's terminal is asked once whether it decodes
// UTF-8. "é" as UTF-8 (two bytes) at the start of a line, then a cursor
// position request: the column of the answer says whether the two bytes
// made one character.
#include <algorithm>
#include <string>

#include "console/console.h"
#include "door/byte_path.h"
#include "door/charset.h"
#include "door/door.h"
#include "door/line.h"
#include "host/host.h"

namespace {

// The RIP question leaves a terminal that is no RIP one inside a sequence
// (ESC [ ! waits for its final byte): the erase-line ends it, where the
// first byte of the é would otherwise be taken for that final byte.
constexpr std::string_view question {"\r\x1B[K\xC3\xA9\x1B[6n", 10};
// CR, then blanks over what a terminal may have shown of the question
// (two CP437 glyphs, or the request's text on one that ignores ESC).
constexpr std::string_view erase {"\r      \r", 8};
constexpr int answer_bound_ms = 300;
constexpr int pass_ms = 5;
// A caller who types during the wait is not read without end: the rest
// waits on the line as usual.
constexpr std::size_t kept_bound = 32;

} // namespace

Charset door_detect_charset()
{
    if (door.local_mode) return Charset::cp437;
    console_writeln("Checking for UTF-8");
    door_send_remote(Text(question));

    CursorReport report;
    std::string typed;
    const std::int64_t give_up = host_now_ms() + answer_bound_ms;
    for (;;) {
        if (!line_carrier()) door_carrier_lost();
        // Raw bytes: the answer is ASCII, and what is not the answer is read
        // as keys once the character set is known.
        while (!cursor_report_done(report) && typed.size() < kept_bound && line_char_ready())
            cursor_report_feed(report, line_receive(), typed);
        if (cursor_report_done(report) || typed.size() >= kept_bound) break;
        const std::int64_t left = give_up - host_now_ms();
        if (left <= 0) break;
        host_delay(static_cast<int>(std::min<std::int64_t>(left, pass_ms)));
    }
    cursor_report_end(report, typed);

    const Charset found = cursor_report_done(report) ? charset_from_column(report.col) : Charset::cp437;
    door_send_remote(Text(erase));
    if (found == Charset::utf8) console_writeln("UTF-8 Detected");
    door_detail::keep_caller_bytes(typed, found);
    if (!typed.empty()) door.last_key_remote = true;
    return found;
}
