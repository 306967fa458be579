// The caller's keys with what the terminal adds around them taken out, as a
// pure byte interpreter (bytes in, keys out, no I/O):
// - the sequences of cursor and function keys (ESC [ parameters final byte,
//   ESC O x), and the terminal's own answers of that form (a cursor report
//   ESC [ row ; col R), which are no text for a reason, a note or the chat
//   and must not end the chat with their ESC;
// - a NUL right after a CR: telnet clients end a line with CR NUL, and BBS
//   relays that take telnet out pass the NUL on, so it is part of the Enter.
// An ESC that nothing continues is the ESC key: one followed by a byte that
// cannot continue a sequence at once, or (key_sequences_time_out, which the
// reader calls when nothing followed in time) by nothing at all.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/control_bytes.h"

struct KeySequences {
    enum class State : std::uint8_t {
        text,     // between keys
        after_cr, // a CR was the last key: a NUL now belongs to it
        esc,      // ESC: a sequence, or the ESC key
        csi,      // ESC [ and its parameter and intermediate bytes
        ss3,      // ESC O and its modifier digits
    };
    State state = State::text;
    // The sequence so far; one longer than any key's is keys after all.
    std::array<std::uint8_t, 32> held {};
    std::uint8_t held_count = 0;
};

// Feeds one byte; the keys it completes go to the end of keys, in order.
void key_sequences_feed(KeySequences& s, std::uint8_t byte, std::string& keys);
// Nothing more came in time: a sequence begun was keys (a lone ESC the ESC key).
void key_sequences_time_out(KeySequences& s, std::string& keys);
// A sequence is begun and waits for its next byte.
bool key_sequences_holding(const KeySequences& s);
// A byte that feeding would hand on as it is, leaving the state as it was:
// between keys, neither an ESC nor a CR. Most of what a caller types is
// such a byte, and it is kept without a trip through the reader.
inline bool key_sequences_pass_through(const KeySequences& s, std::uint8_t byte)
{
    return s.state == KeySequences::State::text && byte != ESC && byte != CR;
}
