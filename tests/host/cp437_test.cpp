// The way back from a CP437 glyph to its byte (what the monitor draws a
// note's UTF-8 text with): every byte 01h-FFh found again from its glyph,
// and what code page 437 has no glyph for refused.
#include <gtest/gtest.h>

#include "host/cp437.h"

namespace {

TEST(Cp437, EveryByteComesBackFromItsGlyph)
{
    for (int b = 0x01; b <= 0xFF; ++b) {
        std::uint8_t back = 0;
        ASSERT_TRUE(cp437_from_glyph(cp437_to_unicode(static_cast<std::uint8_t>(b)), back)) << "byte " << b;
        EXPECT_EQ(back, b);
    }
}

TEST(Cp437, GlyphsItDoesNotHaveAreRefused)
{
    // NUL (00h draws as the space), a Latin letter CP437 lacks, the euro,
    // the code point after the highest glyph (U+266B, 0Eh), an emoji, and
    // one past Unicode.
    for (const char32_t u : {U'\0', U'\u00C0', U'\u20AC', U'\u266C', U'\U0001F600', char32_t {0x110000}}) {
        std::uint8_t back = 0x55;
        EXPECT_FALSE(cp437_from_glyph(u, back)) << std::hex << static_cast<unsigned>(u);
        EXPECT_EQ(back, 0x55);
    }
}

} // namespace
