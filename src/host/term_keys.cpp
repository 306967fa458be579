// Key strings of the terminal to PC key codes, and typed characters to CP437.
#include "host/term_keys.h"

#include "host/cp437.h"

namespace {

constexpr char esc = 0x1B;

constexpr PcKey one(std::uint8_t b)
{
    PcKey k;
    k.bytes[0] = b;
    k.count = 1;
    return k;
}

constexpr PcKey ext(std::uint8_t scan)
{
    PcKey k;
    k.bytes[1] = scan;
    k.count = 2;
    return k;
}

// Keys that read as 0 + scan code. Shifted function keys follow the
// xterm convention (F13-F24 are Shift-F1..F12); the keypad's corner keys
// are the same keys as the grey ones.
constexpr KeyCap key_caps[] = {
    {"kf1", ext(0x3B)},  {"kf2", ext(0x3C)},  {"kf3", ext(0x3D)},  {"kf4", ext(0x3E)},
    {"kf5", ext(0x3F)},  {"kf6", ext(0x40)},  {"kf7", ext(0x41)},  {"kf8", ext(0x42)},
    {"kf9", ext(0x43)},  {"kf10", ext(0x44)}, {"kf11", ext(0x85)}, {"kf12", ext(0x86)},
    {"kf13", ext(0x54)}, {"kf14", ext(0x55)}, {"kf15", ext(0x56)}, {"kf16", ext(0x57)},
    {"kf17", ext(0x58)}, {"kf18", ext(0x59)}, {"kf19", ext(0x5A)}, {"kf20", ext(0x5B)},
    {"kf21", ext(0x5C)}, {"kf22", ext(0x5D)}, {"kf23", ext(0x87)}, {"kf24", ext(0x88)},
    {"kcuu1", ext(0x48)}, {"kcud1", ext(0x50)}, {"kcub1", ext(0x4B)}, {"kcuf1", ext(0x4D)},
    {"khome", ext(0x47)}, {"kend", ext(0x4F)},  {"kpp", ext(0x49)},   {"knp", ext(0x51)},
    {"kich1", ext(0x52)}, {"kdch1", ext(0x53)}, {"kcbt", ext(0x0F)},
    {"ka1", ext(0x47)},   {"ka3", ext(0x49)},   {"kb2", ext(0x4C)},   {"kc1", ext(0x4F)},
    {"kc3", ext(0x51)},
    {"kbs", one(8)},      {"kent", one(13)},
};

// What xterm, the VT220, rxvt and the Linux console send whatever TERM
// says: cursor keys in both keypad modes, the editing keys, F1-F12.
struct Form {
    std::string_view bytes;
    PcKey key;
};
constexpr Form common_forms[] = {
    {"\x1b[A", ext(0x48)},   {"\x1b[B", ext(0x50)},   {"\x1b[D", ext(0x4B)},   {"\x1b[C", ext(0x4D)},
    {"\x1bOA", ext(0x48)},   {"\x1bOB", ext(0x50)},   {"\x1bOD", ext(0x4B)},   {"\x1bOC", ext(0x4D)},
    {"\x1b[H", ext(0x47)},   {"\x1b[F", ext(0x4F)},   {"\x1bOH", ext(0x47)},   {"\x1bOF", ext(0x4F)},
    {"\x1b[1~", ext(0x47)},  {"\x1b[2~", ext(0x52)},  {"\x1b[3~", ext(0x53)},  {"\x1b[4~", ext(0x4F)},
    {"\x1b[5~", ext(0x49)},  {"\x1b[6~", ext(0x51)},  {"\x1b[7~", ext(0x47)},  {"\x1b[8~", ext(0x4F)},
    {"\x1bOP", ext(0x3B)},   {"\x1bOQ", ext(0x3C)},   {"\x1bOR", ext(0x3D)},   {"\x1bOS", ext(0x3E)},
    {"\x1b[11~", ext(0x3B)}, {"\x1b[12~", ext(0x3C)}, {"\x1b[13~", ext(0x3D)}, {"\x1b[14~", ext(0x3E)},
    {"\x1b[15~", ext(0x3F)}, {"\x1b[17~", ext(0x40)}, {"\x1b[18~", ext(0x41)}, {"\x1b[19~", ext(0x42)},
    {"\x1b[20~", ext(0x43)}, {"\x1b[21~", ext(0x44)}, {"\x1b[23~", ext(0x85)}, {"\x1b[24~", ext(0x86)},
    {"\x1b[[A", ext(0x3B)},  {"\x1b[[B", ext(0x3C)},  {"\x1b[[C", ext(0x3D)},  {"\x1b[[D", ext(0x3E)},
    {"\x1b[[E", ext(0x3F)},  {"\x1b[Z", ext(0x0F)},   {"\x1bOM", one(13)},
};

void put(const PcKey& key, std::string& keys)
{
    // Both halves of an extended key go together, never one alone.
    keys.append(reinterpret_cast<const char*>(key.bytes), static_cast<std::size_t>(key.count));
}

enum class Match { none, partial, whole };

// What the bytes at the front of b are as a key of the table: the
// longest whole string (its length in len), or the start of a longer one.
Match table_match(const KeyDecoder& d, std::string_view b, std::size_t& len, PcKey& key)
{
    bool longer = false;
    len = 0;
    for (const KeyDecoder::Sequence& s : d.sequences) {
        if (s.bytes.size() > b.size()) {
            if (s.bytes.compare(0, b.size(), b) == 0) longer = true;
        } else if (b.compare(0, s.bytes.size(), s.bytes) == 0 && s.bytes.size() > len) {
            len = s.bytes.size();
            key = s.key;
        }
    }
    if (longer) return Match::partial;
    return len > 0 ? Match::whole : Match::none;
}

// A control sequence of the ECMA-48 form (CSI parameters and a final byte,
// or SS3 and one byte) that no table names: a key with modifiers, a key
// this keyboard has no PC code for. Its length in len.
Match unknown_sequence(std::string_view b, std::size_t& len)
{
    if (b.size() < 2 || b[0] != esc) return Match::none;
    if (b[1] == 'O') {
        if (b.size() < 3) return Match::partial;
        len = 3;
        return Match::whole;
    }
    if (b[1] != '[') return Match::none;
    for (std::size_t i = 2; i < b.size(); ++i) {
        const auto c = static_cast<unsigned char>(b[i]);
        if (c >= 0x40 && c <= 0x7E) {
            len = i + 1;
            return Match::whole;
        }
        if (c < 0x20 || c > 0x3F) return Match::none; // not a sequence after all
    }
    return Match::partial;
}

// The length of the UTF-8 character that starts with lead (1 for a byte
// that starts none).
std::size_t utf8_length(unsigned char lead)
{
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// One character at the front of b as a key; false while its UTF-8 bytes
// are not all there (and the wait has not run out).
bool take_char(const KeyDecoder& d, std::string_view b, bool timed_out, std::size_t& len, std::string& keys)
{
    const auto lead = static_cast<unsigned char>(b[0]);
    len = 1;
    if (lead < 0x80) {
        put(host_key_from_char(lead), keys);
        return true;
    }
    if (!d.utf8) {
        if (d.high_chars[lead - 0x80]) put(host_key_from_char(d.high_chars[lead - 0x80]), keys);
        return true;
    }
    const std::size_t n = utf8_length(lead);
    if (n == 1) return true; // a stray continuation byte: no character
    if (b.size() < n) {
        if (!timed_out) return false;
        len = b.size(); // cut short for good: dropped
        return true;
    }
    char32_t ch = lead & (0xFF >> (n + 1));
    for (std::size_t i = 1; i < n; ++i) {
        const auto c = static_cast<unsigned char>(b[i]);
        if ((c & 0xC0) != 0x80) {
            len = i; // broken: what came so far is dropped
            return true;
        }
        ch = (ch << 6) | (c & 0x3F);
    }
    len = n;
    put(host_key_from_char(ch), keys);
    return true;
}

// Decodes what is held; stops at a beginning that may go on, unless the
// wait for its rest has run out.
void decode_held(KeyDecoder& d, bool timed_out, std::string& keys)
{
    std::size_t at = 0;
    while (at < d.held.size()) {
        // Only what was held when the wait ran out is settled by it.
        const bool forced = timed_out && at == 0;
        const std::string_view b = std::string_view(d.held).substr(at);
        std::size_t len = 0;
        PcKey key;
        const Match known = table_match(d, b, len, key);
        if (known == Match::partial && !forced) break;
        if (len > 0) {
            put(key, keys);
            at += len;
            continue;
        }
        const Match unknown = unknown_sequence(b, len);
        if (unknown == Match::partial && !forced) break;
        if (unknown == Match::whole) {
            at += len; // today's keys without a PC code give nothing, never a stray ESC
            continue;
        }
        if (!take_char(d, b, forced, len, keys)) break;
        at += len;
    }
    d.held.erase(0, at);
}

} // namespace

std::span<const KeyCap> host_key_caps() { return key_caps; }

KeyDecoder host_key_decoder(const std::vector<KeyString>& entry)
{
    KeyDecoder d;
    for (const KeyString& s : entry) {
        if (s.bytes.empty()) continue;
        for (const KeyCap& cap : key_caps)
            if (std::string_view(cap.name) == s.name) d.sequences.push_back({s.bytes, cap.key});
    }
    for (const Form& f : common_forms) d.sequences.push_back({std::string(f.bytes), f.key});
    return d;
}

void host_keys_feed(KeyDecoder& d, std::string_view bytes, std::string& keys)
{
    d.held.append(bytes);
    decode_held(d, false, keys);
}

bool host_keys_partial(const KeyDecoder& d) { return !d.held.empty(); }

void host_keys_time_out(KeyDecoder& d, std::string& keys) { decode_held(d, true, keys); }

PcKey host_key_from_char(char32_t ch)
{
    // A lone 0 would start an extended key and take the next key as its
    // scan code: Ctrl-@ is 0 + 03h, as a PC keyboard gives it.
    if (ch == 0) return {{0, 0x03}, 2};
    if (ch == 0x7F) return one(8);
    if (ch < 0x80) return one(static_cast<std::uint8_t>(ch));
    std::uint8_t b = 0;
    if (unicode_to_cp437(ch, b)) return one(b);
    return {};
}

bool unicode_to_cp437(char32_t ch, std::uint8_t& byte)
{
    if (ch >= 0x20 && ch < 0x7F) {
        byte = static_cast<std::uint8_t>(ch);
        return true;
    }
    for (int b = 0x80; b <= 0xFF; ++b) {
        if (cp437_to_unicode(static_cast<std::uint8_t>(b)) == ch) {
            byte = static_cast<std::uint8_t>(b);
            return true;
        }
    }
    return false;
}
