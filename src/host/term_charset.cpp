// The sysop's terminal's character set, from the environment.
#include "host/term_charset.h"

#include <cctype>
#include <clocale>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <langinfo.h>
#include <string_view>

#include "host/cp437.h"
#include "host/term_style.h"

namespace {

bool set_value(const char* v) { return v != nullptr && *v != '\0'; }

// "UTF-8", "utf8", "UTF8" alike, as the C library normalises codesets.
bool is_utf8_codeset(std::string_view codeset)
{
    std::string folded;
    for (char c : codeset)
        if (std::isalnum(static_cast<unsigned char>(c))) folded += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return folded == "utf8";
}

// The glyphs in the character set setlocale has chosen: what it cannot
// show, or shows wider than a cell, gets the ASCII stand-in.
void locale_glyphs(TermGlyphs& g)
{
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<std::uint8_t>(b);
        const auto u = static_cast<wchar_t>(cp437_to_unicode(byte));
        char mb[MB_LEN_MAX];
        std::mbstate_t state {};
        const std::size_t n = wcwidth(u) == 1 ? std::wcrtomb(mb, u, &state) : static_cast<std::size_t>(-1);
        if (n == static_cast<std::size_t>(-1)) g.glyph[b] = std::string(1, host_ascii_glyph(byte));
        else g.glyph[b].assign(mb, n);
    }
    for (int b = 0x80; b <= 0xFF; ++b) {
        const char c = static_cast<char>(b);
        wchar_t w = 0;
        std::mbstate_t state {};
        g.high_chars[b - 0x80] = std::mbrtowc(&w, &c, 1, &state) == 1 ? static_cast<char32_t>(w) : 0;
    }
}

} // namespace

const char* host_ctype_name(const char* lc_all, const char* lc_ctype, const char* lang)
{
    if (set_value(lc_all)) return lc_all;
    if (set_value(lc_ctype)) return lc_ctype;
    if (set_value(lang)) return lang;
    return nullptr;
}

TermCharset host_charset_of_name(const char* name)
{
    if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return TermCharset::utf8;
    std::string_view n(name);
    const std::size_t dot = n.find('.');
    if (dot == std::string_view::npos) return TermCharset::ask_locale;
    std::string_view codeset = n.substr(dot + 1);
    codeset = codeset.substr(0, codeset.find('@'));
    return is_utf8_codeset(codeset) ? TermCharset::utf8 : TermCharset::ask_locale;
}

void host_utf8_glyphs(TermGlyphs& g)
{
    g.utf8 = true;
    // Every CP437 glyph is one cell wide in UTF-8.
    for (int b = 0; b < 256; ++b) g.glyph[b] = cp437_to_utf8(static_cast<std::uint8_t>(b));
}

void host_term_glyphs(TermGlyphs& g)
{
    const char* name = host_ctype_name(std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG"));
    if (host_charset_of_name(name) == TermCharset::utf8) {
        host_utf8_glyphs(g);
        return;
    }
    // Only LC_CTYPE is taken: number formatting elsewhere stays in the C
    // locale. A locale that turns out to be plain ASCII (not installed,
    // say) is taken for UTF-8, the best guess for today's terminals.
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    if (std::strcmp(codeset, "ANSI_X3.4-1968") == 0 || is_utf8_codeset(codeset)) {
        host_utf8_glyphs(g);
        return;
    }
    g.utf8 = false;
    locale_glyphs(g);
}
