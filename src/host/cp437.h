// Code page 437 to Unicode, for drawing and for screen dumps.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

char32_t cp437_to_unicode(std::uint8_t byte);
// The byte 01h-FFh whose glyph this is (control bytes' glyphs included), or
// false when code page 437 has none.
bool cp437_from_glyph(char32_t glyph, std::uint8_t& byte);
// The byte as UTF-8 text (control bytes as their CP437 glyphs).
std::string cp437_to_utf8(std::uint8_t byte);
// The byte's glyph as UTF-8, from a table built at compile time (control
// bytes as their glyphs too): the caller's line sends it for every byte
// 80h-FFh when the caller's terminal decodes UTF-8.
std::string_view cp437_utf8(std::uint8_t byte);
// A CP437 text as UTF-8, every byte by its glyph, so that a control byte
// in a caller's name or reason cannot break a line of a log.
std::string cp437_text_to_utf8(std::string_view cp437);
