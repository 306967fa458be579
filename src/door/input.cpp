// Keys from both sides merged into one stream, the key wait, and the edited
// line input with its highlighted field and typed-ahead answers.
#include <array>

#include "common/end_cause.h"
#include "common/control_bytes.h"
#include "console/console.h"
#include "door/byte_path.h"
#include "door/charset.h"
#include "door/door.h"
#include "door/key_sequences.h"
#include "door/line.h"
#include "host/host.h"
#include "host/serial_device.h"
#include "services/multitasker.h"

namespace {

// The caller's keys that wait for the next reads, oldest first. A probe
// keeps at most its bound of bytes (each one key at most), a read one more.
struct KeptKeys {
    std::array<std::uint8_t, 64> keys {};
    std::size_t count = 0;

    void push_back(std::uint8_t k)
    {
        if (count < keys.size()) keys[count++] = k;
    }
    void push_front(std::uint8_t k)
    {
        if (count == keys.size()) --count;
        for (std::size_t i = count; i > 0; --i) keys[i] = keys[i - 1];
        keys[0] = k;
        ++count;
    }
    std::uint8_t pop_front()
    {
        const std::uint8_t k = keys[0];
        for (std::size_t i = 1; i < count; ++i) keys[i - 1] = keys[i];
        --count;
        return k;
    }
};
// The caller's keys between one read and the next, owned here.
struct CallerKeys {
    KeptKeys kept;
    // A UTF-8 caller's character of which only some bytes have come.
    Utf8Keys caller_utf8;
    // A key's sequence of which only some bytes have come, or the CR before a NUL.
    KeySequences caller_sequences;
};
CallerKeys keys_in;

bool remote_pending() { return keys_in.kept.count > 0; }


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

// A key's sequence comes from the terminal in one write, so its bytes arrive
// together; an ESC with nothing behind it for this long was typed alone.
constexpr int sequence_wait_ms = 50;

// Keys that came out of the sequence reader, in this character set.
void keep_keys(std::string_view keys, Charset charset)
{
    for (char ch : keys) {
        const auto b = static_cast<std::uint8_t>(ch);
        if (charset != Charset::utf8) {
            keys_in.kept.push_back(b);
            continue;
        }
        const KeyBytes k = utf8_keys_feed(keys_in.caller_utf8, b);
        for (int i = 0; i < k.count; ++i) keys_in.kept.push_back(k.keys[i]);
    }
}

// A byte that is its own key in the caller's character set, with no
// sequence or character under way that it could belong to.
bool plain_key(std::uint8_t b)
{
    return key_sequences_pass_through(keys_in.caller_sequences, b) &&
           (door.charset != Charset::utf8 || utf8_keys_pass_through(keys_in.caller_utf8, b));
}

void take_caller_byte(std::uint8_t b)
{
    std::string keys;
    key_sequences_feed(keys_in.caller_sequences, b, keys);
    keep_keys(keys, door.charset);
}

// A sequence begun: its next bytes are read as they come, through the host
// wait, until it ends, a key comes out of it, or nothing more came in time
// (then it was keys). A line that is gone has nothing more to say: what was
// held is keys, and the key wait meets the hang-up.
void finish_sequence()
{
    const std::int64_t give_up = host_now_ms() + sequence_wait_ms;
    while (key_sequences_holding(keys_in.caller_sequences) && !remote_pending()) {
        std::uint8_t b = 0;
        if (line_carrier() && comm_receive(&b, 1) == 1) {
            take_caller_byte(b);
            continue;
        }
        const std::int64_t left = give_up - host_now_ms();
        if (left <= 0 || !line_carrier()) {
            std::string keys;
            key_sequences_time_out(keys_in.caller_sequences, keys);
            keep_keys(keys, door.charset);
            return;
        }
        // A sysop's key already waiting ends every host_wait at once; the
        // line's own wait is not ended by it, so this never spins.
        if (console_key_waiting())
            host_wait_line(static_cast<int>(left));
        else
            host_wait(static_cast<int>(left));
    }
}

} // namespace

void door_detail::keep_caller_bytes(std::string_view bytes, Charset charset)
{
    for (char ch : bytes) {
        std::string keys;
        key_sequences_feed(keys_in.caller_sequences, static_cast<std::uint8_t>(ch), keys);
        keep_keys(keys, charset);
    }
}

void door_detail::reset_caller_keys() { keys_in = {}; }

bool door_detail::caller_keys_pending() { return remote_pending(); }

bool door_detail::caller_key_look()
{
    if (remote_pending()) return true;
    if (key_sequences_holding(keys_in.caller_sequences) && !comm_char_ready()) return false;
    // The key found stays first in line for the read that takes it.
    std::uint8_t c = 0;
    if (!door_poll_remote(c)) return false;
    keys_in.kept.push_front(c);
    return true;
}

// The one step where the caller's bytes become keys, read from the line
// until one is kept: a UTF-8 caller's character is taken whole, as one CP437
// byte, however its bytes came; the sequences of cursor and function keys,
// and a cursor report, are taken out whole; the NUL of a CR NUL is part of
// the Enter.
bool door_poll_remote(std::uint8_t& c)
{
    for (;;) {
        if (remote_pending()) {
            c = keys_in.kept.pop_front();
            return true;
        }
        if (key_sequences_holding(keys_in.caller_sequences)) {
            finish_sequence();
            continue;
        }
        // One byte a call: the reading stops at the first whole key, and
        // what came behind it stays on the line for the next look (a busy
        // door judges the keys that came together one per character).
        std::uint8_t b = 0;
        if (comm_receive(&b, 1) == 0) return false;
        if (plain_key(b))
            keys_in.kept.push_back(b);
        else
            take_caller_byte(b);
    }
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
    if (!door.local_mode) comm_hand_over();
    IdleWatch watch = idle_watch(wait);
    door.idle_count = 0;
    c = 0;
    std::uint8_t k = 0;
    door.last_key_remote = false;
    while (c == 0) {
        std::uint8_t remote = 0;
        if (!door.local_mode) {
            if (!line_carrier()) door_carrier_lost();
            if (door_poll_remote(remote)) door.last_key_remote = true;
            k = remote;
        }
        if (console_key_waiting()) {
            std::uint8_t local = 0;
            door_local_key(local);
            if (local != 0) {
                if (remote != 0) keys_in.kept.push_front(remote);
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
