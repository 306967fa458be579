#include "door/charset.h"

#include "common/control_bytes.h"
#include "host/term_keys.h"

namespace {

constexpr std::uint8_t unknown = '?';
// Row and column of an 80x25 screen need three digits; a terminal with a
// far bigger window still fits in four.
constexpr int max_digits = 4;

bool continuation(std::uint8_t b) { return (b & 0xC0) == 0x80; }

KeyBytes one(std::uint8_t key)
{
    KeyBytes k;
    k.keys[0] = key;
    k.count = 1;
    return k;
}

// A byte that starts a character (nothing is pending).
KeyBytes fresh(Utf8Keys& s, std::uint8_t b)
{
    if (b < 0x80) return one(b);
    if (b >= 0xC2 && b <= 0xDF) {
        s = {static_cast<char32_t>(b & 0x1F), 1, 2};
    } else if (b >= 0xE0 && b <= 0xEF) {
        s = {static_cast<char32_t>(b & 0x0F), 2, 3};
    } else if (b >= 0xF0 && b <= 0xF4) {
        s = {static_cast<char32_t>(b & 0x07), 3, 4};
    } else {
        return one(unknown);
    }
    return {};
}

std::uint8_t cp437_key(char32_t code, int length)
{
    constexpr char32_t least[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length]) return unknown;
    std::uint8_t b = 0;
    return unicode_to_cp437(code, b) ? b : unknown;
}

} // namespace

KeyBytes utf8_keys_feed(Utf8Keys& s, std::uint8_t b)
{
    if (s.left == 0) return fresh(s, b);
    if (!continuation(b)) {
        s = {};
        KeyBytes k = fresh(s, b);
        k.keys[1] = k.keys[0];
        k.keys[0] = unknown;
        ++k.count;
        return k;
    }
    s.code = (s.code << 6) | (b & 0x3F);
    if (--s.left > 0) return {};
    const std::uint8_t key = cp437_key(s.code, s.length);
    s = {};
    return one(key);
}

namespace {

// A digit of the number being read (the row or the column), held with the
// answer; false for any other byte or one digit too many.
bool take_digit(CursorReport& r, std::uint8_t b, int& number)
{
    if (b < '0' || b > '9' || r.digits >= max_digits) return false;
    r.held.push_back(static_cast<char>(b));
    number = number * 10 + (b - '0');
    ++r.digits;
    return true;
}

} // namespace

void cursor_report_feed(CursorReport& r, std::uint8_t b, std::string& keys)
{
    using State = CursorReport::State;
    switch (r.state) {
    case State::text: break;
    case State::esc:
        if (b == '[') {
            r.held.push_back(static_cast<char>(b));
            r.state = State::row;
            r.row = r.digits = 0;
            return;
        }
        break;
    case State::row:
        if (take_digit(r, b, r.row)) return;
        if (b == ';' && r.digits > 0) {
            r.held.push_back(static_cast<char>(b));
            r.state = State::col;
            r.col = r.digits = 0;
            return;
        }
        break;
    case State::col:
        if (take_digit(r, b, r.col)) return;
        if (b == 'R' && r.digits > 0) {
            r.held.clear();
            r.state = State::done;
            return;
        }
        break;
    case State::done: keys.push_back(static_cast<char>(b)); return;
    }
    // Not (or no longer) the answer: what was held is keys, and this byte
    // may start the answer itself.
    keys += r.held;
    r.held.clear();
    if (b == ESC) {
        r.held.push_back(static_cast<char>(b));
        r.state = State::esc;
    } else {
        keys.push_back(static_cast<char>(b));
        r.state = State::text;
    }
}

void cursor_report_end(CursorReport& r, std::string& keys)
{
    if (r.state == CursorReport::State::done) return;
    keys += r.held;
    r.held.clear();
    r.state = CursorReport::State::text;
}

Charset charset_from_column(int column) { return column == 2 ? Charset::utf8 : Charset::cp437; }
