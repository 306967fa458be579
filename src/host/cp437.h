// Code page 437 to Unicode, for drawing and for screen dumps.
#pragma once

#include <cstdint>
#include <string>

char32_t cp437_to_unicode(std::uint8_t byte);
// The byte as UTF-8 text (control bytes as their CP437 glyphs).
std::string cp437_to_utf8(std::uint8_t byte);
