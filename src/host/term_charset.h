// Which character set the sysop's terminal is written in: UTF-8, or the
// character set of the locale the environment names.
//
// The environment is read as the C library reads it for LC_CTYPE (LC_ALL,
// else LC_CTYPE, else LANG; empty values passed over). No locale at all,
// C or POSIX, or a name whose codeset is UTF-8 all mean UTF-8, decided
// from the name alone, so that no locale is loaded for today's terminals.
// Only a name with another codeset, or none, is given to setlocale, whose
// answer decides as it always did (a locale that is not installed is C,
// and so UTF-8 again).
#pragma once

#include <cstdint>
#include <string>

enum class TermCharset { utf8, ask_locale };

// The LC_CTYPE value the C library would take (nullptr: none).
const char* host_ctype_name(const char* lc_all, const char* lc_ctype, const char* lang);
// What that name alone says.
TermCharset host_charset_of_name(const char* name);

// What the terminal shows and sends beyond ASCII.
struct TermGlyphs {
    bool utf8 = true;
    // Each CP437 byte as the terminal's bytes (an ASCII stand-in where its
    // character set has no such glyph).
    std::string glyph[256];
    // Outside UTF-8: the character each byte 80h-FFh reads as (0: none).
    char32_t high_chars[128] {};
};
// Decides from the process's environment (setlocale only when it must).
void host_term_glyphs(TermGlyphs& g);
// The glyphs of a UTF-8 terminal.
void host_utf8_glyphs(TermGlyphs& g);
