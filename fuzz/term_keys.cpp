// libFuzzer: the sysop's terminal's key decoder.
//
// The input's first byte picks where the rest is split into reads (its bits
// are piece lengths of 1-8 bytes, cycled), the second the decoder: bit 0
// UTF-8 or a single-byte set, bit 1 an xterm entry's key strings or key
// strings taken from the input (a count byte, then a capability byte, a
// length byte and that many bytes for each). Every input must
// - give the same keys fed whole as fed in pieces, and the same again
//   once the ESC delay has run out as often as the terminal's reader lets
//   it (it waits again while anything is held: each time out settles what
//   was held when it began);
// - hold nothing once every byte had its delay;
// - give only keys of one byte or 0 + a scan code the key tables name.
//   A typed NUL (Ctrl-@, Ctrl-Space, or an overlong UTF-8 form of it) comes
//   through as a lone 0 today, which the door reads as the first half of an
//   extended key: an input that types one is let off that check, until the
//   decoder gives NUL a key of its own.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "host/term_keys.h"
#include "split_feed.h"

namespace {

const std::vector<KeyString> xterm_entry = {
    {"kcuu1", "\x1bOA"},  {"kcud1", "\x1bOB"},  {"kcub1", "\x1bOD"},   {"kcuf1", "\x1bOC"},
    {"khome", "\x1bOH"},  {"kend", "\x1bOF"},   {"kf1", "\x1bOP"},     {"kf5", "\x1b[15~"},
    {"kf13", "\x1b[1;2P"}, {"kbs", "\x7f"},     {"kdch1", "\x1b[3~"},  {"kent", "\x1bOM"},
};

// Key strings from the input, as a terminfo entry of any content gives them.
std::vector<KeyString> entry_from(const std::uint8_t*& data, std::size_t& size)
{
    std::vector<KeyString> entry;
    if (size == 0) return entry;
    const std::size_t count = data[0] % 5;
    ++data;
    --size;
    const auto caps = host_key_caps();
    for (std::size_t i = 0; i < count && size >= 2; ++i) {
        const KeyCap& cap = caps[data[0] % caps.size()];
        const std::size_t len = std::min<std::size_t>(data[1] % 9, size - 2);
        entry.push_back({cap.name, std::string(reinterpret_cast<const char*>(data + 2), len)});
        data += 2 + len;
        size -= 2 + len;
    }
    return entry;
}

KeyDecoder decoder(std::uint8_t choice, const std::vector<KeyString>& entry)
{
    KeyDecoder d = host_key_decoder(entry);
    d.utf8 = (choice & 1) != 0;
    // A single-byte set: Latin-1's characters, some of which CP437 lacks.
    for (std::size_t i = 0; i < 128; ++i) d.high_chars[i] = static_cast<char32_t>(0x80 + i);
    return d;
}

// The scan codes the key tables give an extended key.
std::array<bool, 256> named_scans()
{
    std::array<bool, 256> named {};
    for (const KeyCap& cap : host_key_caps())
        if (cap.key.count == 2) named[cap.key.bytes[1]] = true;
    return named;
}

void check_keys(const std::string& keys)
{
    static const std::array<bool, 256> named = named_scans();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        if (keys[i] != 0) continue;
        // 0 starts an extended key: its scan code follows, and is one the
        // tables name, or Ctrl-@'s 03h.
        const bool scan_follows = i + 1 < keys.size();
        const auto scan = scan_follows ? static_cast<std::uint8_t>(keys[i + 1]) : 0;
        if (!scan_follows || !(named[scan] || scan == 0x03)) __builtin_trap();
        ++i;
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const std::uint8_t pattern = data[0];
    const std::uint8_t choice = data[1];
    data += 2;
    size -= 2;
    const std::vector<KeyString> entry = (choice & 2) ? entry_from(data, size) : xterm_entry;

    KeyDecoder whole = decoder(choice, entry);
    std::string whole_keys;
    host_keys_feed(whole, std::string_view(reinterpret_cast<const char*>(data), size), whole_keys);

    KeyDecoder split = decoder(choice, entry);
    std::string split_keys;
    feed_in_pieces(pattern, data, size, [&](const std::uint8_t* piece, std::size_t n) {
        host_keys_feed(split, std::string_view(reinterpret_cast<const char*>(piece), n), split_keys);
    });
    if (split_keys != whole_keys || split.held != whole.held) __builtin_trap();

    // Each time out takes at least the first byte held.
    for (std::size_t i = 0; i <= size && host_keys_partial(whole); ++i) {
        host_keys_time_out(whole, whole_keys);
        host_keys_time_out(split, split_keys);
    }
    if (split_keys != whole_keys || host_keys_partial(whole) || host_keys_partial(split)) __builtin_trap();
    check_keys(whole_keys);
    return 0;
}
