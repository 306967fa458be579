// Keys from both sides merged into one stream, the key wait, and the edited
// line input with its highlighted field and typed-ahead answers.
#include <array>

#include "console/console.h"
#include "console/end_cause.h"
#include "console/multitasker.h"
#include "door/byte_path.h"
#include "door/charset.h"
#include "door/door.h"
#include "door/line.h"
#include "host/host.h"

bool door_detail::remote_pending = false;

namespace {

using door_detail::remote_pending;
// The caller's keys of remote_pending, oldest first. A probe keeps at most
// its bound of bytes (each one key at most), a read one more.
struct KeptKeys {
    std::array<std::uint8_t, 64> keys {};
    std::size_t count = 0;

    void push_back(std::uint8_t k)
    {
        if (count < keys.size()) keys[count++] = k;
        remote_pending = true;
    }
    void push_front(std::uint8_t k)
    {
        if (count == keys.size()) --count;
        for (std::size_t i = count; i > 0; --i) keys[i] = keys[i - 1];
        keys[0] = k;
        ++count;
        remote_pending = true;
    }
    std::uint8_t pop_front()
    {
        const std::uint8_t k = keys[0];
        for (std::size_t i = 1; i < count; ++i) keys[i - 1] = keys[i];
        --count;
        remote_pending = count > 0;
        return k;
    }
};
KeptKeys kept;
// A UTF-8 caller's character of which only some bytes have come.
Utf8Keys caller_utf8;

constexpr std::uint8_t BS = 8;
constexpr std::uint8_t CR = 13;
constexpr std::uint8_t DEL = 127;

constexpr std::int64_t warning_ahead_ms = 30000;
constexpr std::string_view still_there = "Are you still there? The call ends in 30 seconds without a key.";

// One timed key wait: when it began, and whether the caller was warned.
struct IdleWatch {
    std::int64_t limit_ms = 0; // 0: untimed
    std::int64_t began = 0;
    bool warned = false;
};

IdleWatch idle_watch(KeyWait wait)
{
    IdleWatch w;
    if (wait == KeyWait::timed && door.inactivity_seconds > 0) {
        w.limit_ms = static_cast<std::int64_t>(door.inactivity_seconds) * 1000;
        w.began = host_now_ms();
    }
    return w;
}

// On its own line, in light red, then the colours the wait had.
void warn_caller()
{
    const std::uint8_t fore = door.cur_fore;
    const std::uint8_t back = door.cur_back;
    door_writeln("");
    door_set_color(12, 0);
    door_writeln(Text(still_there));
    door_set_back(back);
    door_set_fore(fore);
}

// The next moment check_idle has something to do: the warning, then the end.
std::int64_t idle_due(const IdleWatch& w)
{
    if (w.limit_ms == 0) return time_slice_nothing_due;
    if (!w.warned && w.limit_ms > warning_ahead_ms) return w.began + w.limit_ms - warning_ahead_ms;
    return w.began + w.limit_ms;
}

// Looked at after each time slice, when the wait has found no key yet.
void check_idle(IdleWatch& w)
{
    if (w.limit_ms == 0) return;
    const std::int64_t idle = host_now_ms() - w.began;
    if (idle >= w.limit_ms) {
        end_cause_note(EndCause::inactivity);
        door_carrier_lost();
    }
    if (!w.warned && w.limit_ms > warning_ahead_ms && idle >= w.limit_ms - warning_ahead_ms) {
        w.warned = true;
        warn_caller();
    }
}

} // namespace

void door_detail::keep_caller_bytes(std::string_view bytes, Charset charset)
{
    for (char ch : bytes) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (charset != Charset::utf8) {
            kept.push_back(b);
            continue;
        }
        const KeyBytes k = utf8_keys_feed(caller_utf8, b);
        for (int i = 0; i < k.count; ++i) kept.push_back(k.keys[i]);
    }
}

void door_detail::reset_caller_keys()
{
    kept = {};
    remote_pending = false;
    caller_utf8 = {};
}

namespace {

constexpr std::uint8_t ESC = 27;

// A terminal's cursor report (ESC [ row ; col R, a late answer to a probe,
// or one a client sends on its own) is no key: it never answers a prompt
// and never counts as a caller at the keyboard. A terminal sends it in one
// piece, so only what has already come is looked at: an ESC with nothing
// behind it is the ESC key, without any wait. What was read ahead and is not
// a report is kept as keys, in order.
void take_out_cursor_reports()
{
    CursorReport report;
    std::string keys;
    cursor_report_feed(report, ESC, keys);
    // A line that is gone has nothing more to say; the key wait meets it. A
    // report is a dozen bytes at most: a caller holding ESC down is read on
    // by the key wait, a few keys at a time, so none is lost.
    constexpr int look_ahead = 16;
    for (int n = 0; n < look_ahead && !cursor_report_done(report) && report.state != CursorReport::State::text &&
                    line_carrier() && line_char_ready();
         ++n)
        cursor_report_feed(report, line_receive(), keys);
    cursor_report_end(report, keys);
    door_detail::keep_caller_bytes(keys, door.charset);
}

} // namespace

// The one step where the caller's bytes become keys: a UTF-8 caller's
// character is taken whole, as one CP437 byte, however its bytes came, and
// a cursor report is taken out.
bool door_poll_remote(std::uint8_t& c)
{
    while (!remote_pending && line_char_ready()) {
        const std::uint8_t b = line_receive();
        if (b == ESC && line_carrier() && line_char_ready())
            take_out_cursor_reports();
        else
            door_detail::keep_caller_bytes(std::string_view(reinterpret_cast<const char*>(&b), 1), door.charset);
    }
    if (!remote_pending) return false;
    c = kept.pop_front();
    return true;
}

void sysop_function_key(std::uint8_t& slot, int /*number*/) { slot = 0; }

void door_local_key(std::uint8_t& c)
{
    c = console_read_key();
    if (c == 0 && console_key_waiting()) {
        c = console_read_key();
        if (c >= 0x3B && c <= 0x44)
            sysop_function_key(c, c - 0x3A);
        else
            c = 0;
    }
}

void door_get_key(std::uint8_t& c, KeyWait wait)
{
    door_hand_over();
    IdleWatch watch = idle_watch(wait);
    door.idle_count = 0;
    c = 0;
    std::uint8_t k = 0;
    door.last_key_remote = false;
    while (c == 0) {
        std::uint8_t remote = 0;
        if (!door.local_mode) {
            if (!line_carrier()) door_carrier_lost();
            if (remote_pending) {
                remote = kept.pop_front();
                door.last_key_remote = true;
            } else if (door_poll_remote(remote)) {
                door.last_key_remote = true;
            }
            k = remote;
        }
        if (console_key_waiting()) {
            std::uint8_t local = 0;
            door_local_key(local);
            if (local != 0) {
                if (remote != 0) kept.push_front(remote);
                k = local;
                door.last_key_remote = false;
            }
        }
        if (k != 0) {
            c = k;
        } else if (static_cast<std::uint16_t>(door.idle_count) % 100 == 99) {
            door_time_slice(idle_due(watch));
            check_idle(watch);
        }
        ++door.idle_count;
        if (door.status_line_on) {
            if (door.idle_count == 1) door_status_line();
            if (door.idle_count > 1000) door.idle_count = 0;
        }
    }
}

void door_read_key(std::uint8_t& c, KeyWait wait)
{
    do {
        door_get_key(c, wait);
    } while (c == 1 || c == 14);
}

void door_read_filtered_key(std::uint8_t& c)
{
    door_read_key(c);
    // Today's terminals send DEL for their Backspace key.
    if (c == DEL) c = BS;
    // A UTF-8 caller's terminal shows every CP437 glyph, so the letters and
    // signs beyond ASCII are text too; a CP437 terminal keeps the ASCII rule.
    const bool glyph = c >= 0x80 && door.charset == Charset::utf8;
    bool printable = c == BS || c == 9 || c == CR || (c >= 32 && c <= 126) || glyph;
    if (!printable) c = '.';
}

void door_next_stacked(Text& text)
{
    text.clear();
    if (door.stacked_input.empty()) return;
    std::string_view all = door.stacked_input.view();
    std::size_t semi = all.find(';');
    if (semi == std::string_view::npos) {
        text = door.stacked_input;
        door.stacked_input.clear();
        return;
    }
    text = all.substr(0, semi);
    door.stacked_input = Text(all.substr(semi + 1));
}

void door_read_line(Text& text, std::int16_t max_len, bool highlight)
{
    const std::uint8_t saved_fore = door.cur_fore;
    const std::uint8_t saved_back = door.cur_back;
    const std::size_t limit = max_len > 0 ? static_cast<std::size_t>(max_len) : 0;

    door_next_stacked(text);
    if (!text.empty()) {
        door_set_fore(15);
        text.truncate(limit);
        door_write(text);
        door_set_fore(saved_fore);
        return;
    }

    if (!door.ansi_enabled) highlight = false;
    // A field that would reach column 80 is not drawn at all: its repaint
    // steers by the console cursor, which wraps to the next row there.
    if (highlight && console_where_x() + max_len > 80) highlight = false;

    int field_start = 0;
    if (highlight) {
        door_set_fore(7);
        door_set_back(1);
        for (std::size_t i = 0; i < limit; ++i) door_write(" ");
        for (std::size_t i = 0; i < limit; ++i) door_write("\b");
        field_start = console_where_x();
    }

    text.clear();
    for (;;) {
        std::uint8_t ch = 0;
        door_read_filtered_key(ch);
        if (ch != BS && ch != CR && text.size() < limit) {
            text.push_back(static_cast<char>(ch));
            door_write(Text(std::string_view(reinterpret_cast<const char*>(&ch), 1)));
        }
        if (text.size() > 200) text.erase_front(1);
        if (ch == BS && !text.empty()) {
            text.pop_back();
            door_write("\b");
            door_write(" ");
            door_write("\b");
        }
        if (ch == CR) break;
    }

    if (highlight) {
        door_set_fore(15);
        door_set_back(saved_back);
        if (door.local_screen_off) {
            // The console cursor does not follow the caller's here; count.
            for (std::size_t i = 0; i < text.size(); ++i) door_write("\b");
            door_write(text);
            for (std::size_t i = text.size(); i < limit; ++i) door_write(" ");
        } else {
            while (console_where_x() > field_start) door_write("\b");
            door_write(text);
            while (field_start + max_len > console_where_x()) door_write(" ");
        }
        door_set_fore(saved_fore);
    }
    door_writeln("");

    if (text.view().find(';') != std::string_view::npos) {
        door.stacked_input = text;
        door_next_stacked(text);
        text.truncate(limit);
    }
}
