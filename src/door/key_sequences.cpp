#include "door/key_sequences.h"

#include "common/control_bytes.h"

namespace {

using State = KeySequences::State;

// ECMA-48's classes: parameter bytes 30h-3Fh, intermediate bytes 20h-2Fh,
// final bytes 40h-7Eh.
bool inner_byte(std::uint8_t b) { return b >= 0x20 && b <= 0x3F; }
bool final_byte(std::uint8_t b) { return b >= 0x40 && b <= 0x7E; }
// ESC O keeps to one final byte, with a modifier's digits before it on some
// older terminals (ESC O 2 P).
bool modifier_digit(std::uint8_t b) { return b >= '0' && b <= '9'; }

void hold(KeySequences& s, std::uint8_t b) { s.held[s.held_count++] = b; }

bool full(const KeySequences& s) { return s.held_count == s.held.size(); }

void give_back_held(KeySequences& s, std::string& keys)
{
    keys.append(reinterpret_cast<const char*>(s.held.data()), s.held_count);
    s.held_count = 0;
    s.state = State::text;
}

void drop_held(KeySequences& s)
{
    s.held_count = 0;
    s.state = State::text;
}

// A byte between keys.
void key(KeySequences& s, std::uint8_t b, std::string& keys)
{
    if (s.state == State::after_cr && b == NUL) {
        s.state = State::text;
        return;
    }
    s.state = State::text;
    if (b == ESC) {
        hold(s, b);
        s.state = State::esc;
        return;
    }
    keys.push_back(static_cast<char>(b));
    if (b == CR) s.state = State::after_cr;
}

} // namespace

void key_sequences_feed(KeySequences& s, std::uint8_t b, std::string& keys)
{
    switch (s.state) {
    case State::text:
    case State::after_cr: key(s, b, keys); return;
    case State::esc:
        if (b == '[' || b == 'O') {
            hold(s, b);
            s.state = b == '[' ? State::csi : State::ss3;
            return;
        }
        break;
    case State::csi:
        if (final_byte(b)) {
            drop_held(s);
            return;
        }
        if (inner_byte(b) && !full(s)) {
            hold(s, b);
            return;
        }
        break;
    case State::ss3:
        if (final_byte(b)) {
            drop_held(s);
            return;
        }
        if (modifier_digit(b) && !full(s)) {
            hold(s, b);
            return;
        }
        break;
    }
    // This byte cannot continue the sequence: what was held is keys (its
    // ESC the ESC key), and the byte is read afresh.
    give_back_held(s, keys);
    key(s, b, keys);
}

void key_sequences_time_out(KeySequences& s, std::string& keys)
{
    if (key_sequences_holding(s)) give_back_held(s, keys);
}

bool key_sequences_holding(const KeySequences& s)
{
    return s.state == State::esc || s.state == State::csi || s.state == State::ss3;
}
