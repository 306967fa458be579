// Turning what the sysop's terminal sends into PC key codes.
//
// Pure: no I/O. The terminal reader hands every chunk it reads to a
// KeyDecoder, which knows the key strings of the terminal's terminfo entry
// and the common xterm/VT forms, and gets back the PC key bytes: an
// ordinary key is one byte, an extended key 0 + its PC scan code.
// A chunk that ends inside a key's string is held until the rest comes,
// or until the reader says the ESC delay ran out (then ESC is a key).
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// Up to two key bytes: an ordinary key is one byte, an extended key is 0
// followed by its PC scan code. count 0: nothing for the door.
struct PcKey {
    std::uint8_t bytes[2] = {0, 0};
    int count = 0;
    bool operator==(const PcKey&) const = default;
};

// A terminfo key capability and the PC key it stands for.
struct KeyCap {
    const char* name; // "kcuu1", "kf1" ...
    PcKey key;
};
// Every key capability the decoder asks the terminfo entry for.
std::span<const KeyCap> host_key_caps();

// A character typed: control and ASCII bytes as they are (DEL reads as BS,
// as the door expects; NUL, Ctrl-@, as the extended key 0 + 03h), others as
// their CP437 byte when there is one.
PcKey host_key_from_char(char32_t ch);

// The CP437 byte that shows ch; false when code page 437 has no such glyph.
// Control bytes are never the answer: 00h-1Fh and 7Fh only come as typed.
bool unicode_to_cp437(char32_t ch, std::uint8_t& byte);

struct KeyDecoder {
    struct Sequence {
        std::string bytes;
        PcKey key;
    };
    // The terminfo entry's strings first, then the common forms.
    std::vector<Sequence> sequences;
    // True: characters come as UTF-8. False: bytes 80h-FFh are the
    // characters of high_chars (a single-byte character set), 0 for none.
    bool utf8 = true;
    char32_t high_chars[128] {};
    // Bytes of a key (or of a UTF-8 character) not yet complete.
    std::string held;
};

// A decoder for a terminal whose entry gives these key strings (name,
// string; a name not in host_key_caps is ignored).
struct KeyString {
    const char* name;
    std::string bytes;
};
KeyDecoder host_key_decoder(const std::vector<KeyString>& entry);

// Decodes bytes (after what is held) into PC key bytes appended to keys.
void host_keys_feed(KeyDecoder& d, std::string_view bytes, std::string& keys);
// True while a key's string has begun but not ended: the reader gives it
// the ESC delay, then calls host_keys_time_out.
bool host_keys_partial(const KeyDecoder& d);
// The delay ran out: what is held is ordinary keys (a lone ESC is ESC).
void host_keys_time_out(KeyDecoder& d, std::string& keys);
