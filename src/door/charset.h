// The caller terminal's character set, as pure byte interpreters: UTF-8 keys
// read as CP437 characters, and the cursor report that answers the start-up
// question of CHARSET AUTO. Bytes in, state and results out; no I/O.
// (The other direction, CP437 out as UTF-8, is a table: host/cp437.h.)
#pragma once

#include <cstdint>
#include <string>

#include "common/door_types.h"

// One caller's UTF-8 keys, a character at a time: the bytes of a character
// that came in pieces (split across reads) make one key when the last one
// arrives.
struct Utf8Keys {
    char32_t code = 0;
    std::uint8_t left = 0;   // continuation bytes still to come
    std::uint8_t length = 0; // the whole sequence's length, against overlong forms
};

// What one byte gave: no key yet, one, or two (a "?" for a broken character,
// then the byte that broke it, read afresh).
struct KeyBytes {
    std::uint8_t keys[2] = {0, 0};
    int count = 0;
};

// Bytes below 80h are keys as they are; a character is its CP437 byte, or
// "?" when code page 437 has no glyph for it, and so is every byte that
// cannot be UTF-8 (a stray continuation byte, an overlong form, C0, C1,
// F5h-FFh, a sequence cut short).
KeyBytes utf8_keys_feed(Utf8Keys& state, std::uint8_t byte);
// A byte that feeding would give back as its key: below 80h, with no
// character under way.
inline bool utf8_keys_pass_through(const Utf8Keys& state, std::uint8_t byte)
{
    return byte < 0x80 && state.left == 0;
}

// The answer to a cursor-position request: ESC [ row ; col R. Anything else
// the terminal sends (keys typed meanwhile, or a sequence that turns out to
// be another one, such as an arrow key) is handed back to be read as keys.
struct CursorReport {
    enum class State : std::uint8_t { text, esc, row, col, done };
    State state = State::text;
    int row = 0;
    int col = 0;
    int digits = 0;
    std::string held; // the bytes of the answer so far
};

// Feeds one byte; bytes that prove not to be the answer go to the end of
// keys. Nothing after the answer belongs to it: stop feeding at done.
void cursor_report_feed(CursorReport& report, std::uint8_t byte, std::string& keys);
// No more bytes come: an answer left unfinished was keys after all.
void cursor_report_end(CursorReport& report, std::string& keys);
inline bool cursor_report_done(const CursorReport& report) { return report.state == CursorReport::State::done; }

// The character set a column tells: the probe prints one two-byte UTF-8
// character at column 1, so a terminal that decodes UTF-8 stands at column
// 2, one that shows each byte (CP437) at 3.
Charset charset_from_column(int column);
