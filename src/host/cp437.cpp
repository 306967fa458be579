/*
 * Translates between the PC's byte character set and Unicode, in both directions. Two glyph tables
 * are the one source: unicode_of reads them, and the UTF-8 table and the sorted reverse table are
 * both built from it at compile time, so the directions cannot drift apart. At run time a byte
 * costs one table read and a glyph a binary search. Nothing here changes after compilation, so
 * calls may come in any order.
 */
#include "host/cp437.h"

#include <algorithm>
#include <array>

namespace {

// Glyphs of the PC's character ROM for 00h-1Fh, 7Fh and 80h-FFh.
constexpr char32_t low_glyphs[32] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,
};

constexpr char32_t high_glyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7,
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5,
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192,
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556,
    0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510,
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567,
    0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229,
    0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// Control codes come out as drawn glyphs: 0Ah gives 0x25D9, not a line feed. 7Fh lies in neither
// table and has its own case; 20h-7Eh are their own code points.
constexpr char32_t unicode_of(std::uint8_t byte)
{
    if (byte < 0x20) return low_glyphs[byte];
    if (byte == 0x7F) return 0x2302;
    if (byte >= 0x80) return high_glyphs[byte - 0x80];
    return byte;
}

// Every glyph is in the Basic Multilingual Plane: three bytes at most.
struct Utf8Glyph {
    // A three-byte glyph fills the array and leaves no terminating NUL, so size must go with it.
    char bytes[3] = {};
    std::uint8_t size = 0;
};

// Example: DBh is 0x2588, which takes the last branch and becomes E2 96 88; 82h is 0x00E9 and
// becomes C3 A9.
constexpr Utf8Glyph encode(char32_t u)
{
    Utf8Glyph g;
    if (u < 0x80) {
        g.bytes[0] = static_cast<char>(u);
        g.size = 1;
    } else if (u < 0x800) {
        g.bytes[0] = static_cast<char>(0xC0 | (u >> 6));
        g.bytes[1] = static_cast<char>(0x80 | (u & 0x3F));
        g.size = 2;
    } else {
        g.bytes[0] = static_cast<char>(0xE0 | (u >> 12));
        g.bytes[1] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
        g.bytes[2] = static_cast<char>(0x80 | (u & 0x3F));
        g.size = 3;
    }
    return g;
}

constexpr auto utf8_glyphs = [] {
    std::array<Utf8Glyph, 256> table {};
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and never end the
    // loop.
    for (int b = 0; b < 256; ++b) table[static_cast<std::size_t>(b)] = encode(unicode_of(static_cast<std::uint8_t>(b)));
    return table;
}();

struct GlyphByte {
    char32_t glyph;
    std::uint8_t byte;
};

// Bytes 01h-FFh by their glyphs, sorted at compile time (00h is left out:
// it draws as a space, and the space is 20h).
constexpr auto bytes_by_glyph = [] {
    std::array<GlyphByte, 255> table {};
    for (int b = 1; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        table[static_cast<std::size_t>(b - 1)] = {unicode_of(byte), byte};
    }
    // cp437_from_glyph's binary search depends on this order by glyph.
    std::sort(table.begin(), table.end(), [](const GlyphByte& x, const GlyphByte& y) {
        return x.glyph != y.glyph ? x.glyph < y.glyph : x.byte < y.byte;
    });
    return table;
}();

} // namespace

char32_t cp437_to_unicode(std::uint8_t byte) { return unicode_of(byte); }

// False leaves byte untouched. Control code points such as 0x0A are not found, as no glyph lies
// below 0x20.
bool cp437_from_glyph(char32_t glyph, std::uint8_t& byte)
{
    const auto* it = std::lower_bound(bytes_by_glyph.begin(), bytes_by_glyph.end(), glyph,
                                      [](const GlyphByte& g, char32_t u) { return g.glyph < u; });
    if (it == bytes_by_glyph.end() || it->glyph != glyph) return false;
    byte = it->byte;
    return true;
}

// The view points into the static table, so it stays valid for the whole program.
std::string_view cp437_utf8(std::uint8_t byte)
{
    const Utf8Glyph& g = utf8_glyphs[byte];
    return {g.bytes, g.size};
}

std::string cp437_to_utf8(std::uint8_t byte) { return std::string(cp437_utf8(byte)); }

std::string cp437_text_to_utf8(std::string_view cp437)
{
    std::string out;
    // Enough for plain ASCII; other glyphs take two or three bytes each and let the string grow.
    out.reserve(cp437.size());
    for (char c : cp437) out += cp437_utf8(static_cast<std::uint8_t>(c));
    return out;
}
