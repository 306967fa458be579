// The sysop's terminal, the parts that need no terminal: what a repaint
// draws, how keys and attributes translate, where the console goes.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "host/cp437.h"
#include "host/term_charset.h"
#include "host/term_keys.h"
#include "host/term_select.h"
#include "host/term_style.h"
#include "host/terminal.h"

namespace {

// Checks what the host draws and reads by feeding fixed values to its conversion functions and
// comparing the results, so no curses screen is ever started and <curses.h> only lends its
// constants. The screen diff works on two HostScreen arrays, and blank() makes them equal before a
// test changes cells. Keys, attributes and console choices are tables of cases, each run by one
// parameterised test and named in failures through PrintTo. The key queue lives in the host and
// outlasts a test, so its test empties it first.
void blank(HostScreen& s)
{
    for (auto& row : s)
        for (auto& cell : row) cell = HostCell {};
}

TEST(RenderDiff, ReportsOnlyChangedCellsRowMajor)
{
    // Static storage keeps two full screens off the stack, but they also survive a repeated run in
    // the same process, hence the blanking before use.
    static HostScreen prev, next;
    blank(prev);
    blank(next);
    EXPECT_TRUE(host_render_diff(prev, next).empty());

    next[24][79].ch = 'x';          // last cell
    next[0][0].attr = 0x1F;         // attribute alone counts as a change
    next[3][10] = HostCell {0xC4, 0x07};
    next[3][9] = prev[3][9];        // written but equal: no change
    // The comparison is sensitive to order. The cells were written last row first, so only a scan
    // by row and then column gives this list.
    std::vector<HostCellPos> want = {{0, 0}, {3, 10}, {24, 79}};
    EXPECT_EQ(host_render_diff(prev, next), want);

    // Reverse direction finds the same cells: the diff is not "non-blank".
    EXPECT_EQ(host_render_diff(next, prev), want);
}

TEST(Cp437, GlyphsForDrawing)
{
    EXPECT_EQ(cp437_to_unicode(0xC4), U'\u2500');
    EXPECT_EQ(cp437_to_unicode(0xB0), U'\u2591');
    // 0x01 and 0x7F are control codes in ASCII but have glyphs on a PC screen, so drawing must not
    // treat them as unprintable.
    EXPECT_EQ(cp437_to_unicode(0x01), U'\u263A');
    EXPECT_EQ(cp437_to_unicode('A'), U'A');
    EXPECT_EQ(cp437_to_unicode(0x7F), U'\u2302');
}

TEST(Cp437, EveryGlyphIsDistinctAndTypedCharactersMapBack)
{
    // A duplicate glyph would make a typed character ambiguous.
    std::set<char32_t> seen;
    // The counter is an int because a std::uint8_t would wrap from 0xFF to 0 and the loop would
    // never end. Bytes below 0x20 and 0x7F stay out: typed, they are control keys, not glyphs.
    for (int b = 0x20; b <= 0xFF; ++b) {
        if (b == 0x7F) continue;
        char32_t u = cp437_to_unicode(static_cast<std::uint8_t>(b));
        // insert() gives false in second when the glyph is already in the set, which names the
        // later byte of a clashing pair.
        EXPECT_TRUE(seen.insert(u).second) << "byte " << b;
        std::uint8_t back = 0;
        ASSERT_TRUE(unicode_to_cp437(u, back)) << "byte " << b;
        EXPECT_EQ(back, b);
    }
    std::uint8_t b = 0;
    EXPECT_FALSE(unicode_to_cp437(U'\u20AC', b)); // euro sign: not in CP437
    EXPECT_FALSE(unicode_to_cp437(U'\u263A', b)); // smiley would read as Ctrl-A
}

// The key strings of xterm's terminfo entry (xterm-256color), as the
// terminal module reads them.
const std::vector<KeyString> xterm_entry = {
    {"kf1", "\x1bOP"},      {"kf5", "\x1b[15~"},  {"kf10", "\x1b[21~"},  {"kf11", "\x1b[23~"},
    {"kf12", "\x1b[24~"},   {"kf13", "\x1b[1;2P"}, {"kf17", "\x1b[15;2~"}, {"kcuu1", "\x1bOA"},
    {"kcud1", "\x1bOB"},    {"kcub1", "\x1bOD"},  {"kcuf1", "\x1bOC"},   {"khome", "\x1bOH"},
    {"kend", "\x1bOF"},     {"kpp", "\x1b[5~"},   {"knp", "\x1b[6~"},    {"kich1", "\x1b[2~"},
    {"kdch1", "\x1b[3~"},   {"ka1", "\x1bOw"},    {"kcbt", "\x1b[Z"},    {"kbs", "\x7f"},
    {"kent", "\x1bOM"},     {"kbeg", "\x1bOE"},
};

struct KeyCase {
    const char* name;
    std::string sent; // what the terminal sends for the key
    std::string want; // the PC key bytes the door reads
};

const std::string f1("\0\x3B", 2);

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KeyCase;
// otherwise a failure prints raw bytes instead of the name.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyDecoding : public testing::TestWithParam<KeyCase> {};

// The ESC delay running out is the reader's to tell; without it a
// string's beginning is held, never guessed at.
std::string decoded(KeyDecoder& d, const std::vector<std::string>& reads)
{
    std::string keys;
    for (const std::string& r : reads) host_keys_feed(d, r, keys);
    if (host_keys_partial(d)) host_keys_time_out(d, keys);
    EXPECT_FALSE(host_keys_partial(d));
    return keys;
}

TEST_P(KeyDecoding, WholeSplitAndFollowedGiveThePcKey)
{
    const KeyCase& k = GetParam();
    const std::string sent = k.sent;
    KeyDecoder whole = host_key_decoder(xterm_entry);
    EXPECT_EQ(decoded(whole, {sent}), k.want);

    KeyDecoder split = host_key_decoder(xterm_entry);
    std::vector<std::string> bytes;
    for (char c : sent) bytes.emplace_back(1, c);
    EXPECT_EQ(decoded(split, bytes), k.want) << "one byte a read";

    // The next key in the same read ends the string without the delay.
    KeyDecoder followed = host_key_decoder(xterm_entry);
    std::string keys;
    host_keys_feed(followed, sent + "x" + sent, keys);
    host_keys_feed(followed, "x", keys);
    EXPECT_EQ(keys, k.want + "x" + k.want + "x");
    EXPECT_FALSE(host_keys_partial(followed));
}

std::string ext(std::uint8_t scan) { return std::string(1, '\0') + static_cast<char>(scan); }

INSTANTIATE_TEST_SUITE_P(
    Keys, KeyDecoding,
    testing::Values(
        KeyCase {"F1", "\x1bOP", ext(0x3B)}, KeyCase {"F5", "\x1b[15~", ext(0x3F)},
        KeyCase {"F10", "\x1b[21~", ext(0x44)}, KeyCase {"F11", "\x1b[23~", ext(0x85)},
        KeyCase {"F12", "\x1b[24~", ext(0x86)}, KeyCase {"ShiftF1", "\x1b[1;2P", ext(0x54)},
        KeyCase {"ShiftF5", "\x1b[15;2~", ext(0x58)},
        KeyCase {"Up", "\x1bOA", ext(0x48)}, KeyCase {"Down", "\x1bOB", ext(0x50)},
        KeyCase {"Left", "\x1bOD", ext(0x4B)}, KeyCase {"Right", "\x1bOC", ext(0x4D)},
        KeyCase {"Home", "\x1bOH", ext(0x47)}, KeyCase {"End", "\x1bOF", ext(0x4F)},
        KeyCase {"PgUp", "\x1b[5~", ext(0x49)}, KeyCase {"PgDn", "\x1b[6~", ext(0x51)},
        KeyCase {"Ins", "\x1b[2~", ext(0x52)}, KeyCase {"Del", "\x1b[3~", ext(0x53)},
        KeyCase {"KeypadHome", "\x1bOw", ext(0x47)}, KeyCase {"ShiftTab", "\x1b[Z", ext(0x0F)},
        KeyCase {"BackspaceKey", "\x7f", "\x08"}, KeyCase {"KeypadEnter", "\x1bOM", "\r"},
        // The common forms, whatever the entry says: the other keypad mode,
        // a VT220's and the Linux console's function keys.
        KeyCase {"UpNormalMode", "\x1b[A", ext(0x48)}, KeyCase {"HomeVt220", "\x1b[1~", ext(0x47)},
        KeyCase {"EndRxvt", "\x1b[8~", ext(0x4F)}, KeyCase {"F1Vt220", "\x1b[11~", ext(0x3B)},
        KeyCase {"F1Linux", "\x1b[[A", ext(0x3B)}, KeyCase {"F5Linux", "\x1b[[E", ext(0x3F)},
        // Strings that name no PC key give nothing, never an ESC that would
        // end the chat: modifiers, the keypad's centre, F25 and beyond.
        KeyCase {"CtrlUp", "\x1b[1;5A", ""}, KeyCase {"KeypadCentre", "\x1bOE", ""},
        KeyCase {"F25", "\x1b[1;5P", ""}, KeyCase {"UnknownTilde", "\x1b[99~", ""},
        KeyCase {"Letter", "a", "a"}, KeyCase {"Enter", "\r", "\r"},
        KeyCase {"Escape", "\x1b", "\x1b"}, KeyCase {"CtrlC", "\x03", "\x03"},
        KeyCase {"CtrlA", "\x01", "\x01"}, KeyCase {"CtrlH", "\x08", "\x08"}, KeyCase {"Tab", "\t", "\t"},
        KeyCase {"CtrlAt", std::string(1, '\0'), ext(0x03)},
        KeyCase {"AltX", "\x1bx", "\x1bx"},
        KeyCase {"EAcute", "\xc3\xa9", "\x82"}, KeyCase {"Pound", "\xc2\xa3", "\x9c"},
        KeyCase {"BoxLine", "\xe2\x94\x80", "\xc4"}, KeyCase {"Euro", "\xe2\x82\xac", ""}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

TEST(KeyDecoding, HoldsABeginningUntilTheDelayRunsOut)
{
    KeyDecoder d = host_key_decoder(xterm_entry);
    std::string keys;
    host_keys_feed(d, "\x1b", keys);
    EXPECT_EQ(keys, "");
    EXPECT_TRUE(host_keys_partial(d)); // the reader arms the ESC delay
    host_keys_feed(d, "O", keys);
    EXPECT_TRUE(host_keys_partial(d));
    host_keys_feed(d, "P", keys);
    EXPECT_EQ(keys, f1);
    EXPECT_FALSE(host_keys_partial(d)); // and disarms it

    // A beginning cut short is its bytes as keys: ESC, then '['.
    keys.clear();
    host_keys_feed(d, "\x1b[", keys);
    host_keys_time_out(d, keys);
    EXPECT_EQ(keys, "\x1b[");
    // Only what was held is settled: a new beginning behind it waits again.
    keys.clear();
    host_keys_feed(d, "\x1b\x1b", keys);
    EXPECT_EQ(keys, "\x1b");
    EXPECT_TRUE(host_keys_partial(d));
    // Half a UTF-8 character waits too, and is dropped if the rest never comes.
    keys.clear();
    KeyDecoder u = host_key_decoder({});
    host_keys_feed(u, "\xc3", keys);
    EXPECT_TRUE(host_keys_partial(u));
    host_keys_time_out(u, keys);
    EXPECT_EQ(keys, "");
}

TEST(KeyDecoding, SingleByteCharacterSetTakesItsOwnCharacters)
{
    KeyDecoder d = host_key_decoder({});
    d.utf8 = false;
    d.high_chars[0xE9 - 0x80] = U'\u00E9'; // Latin-1's e acute
    std::string keys;
    host_keys_feed(d, "\xe9\xa4", keys);
    EXPECT_EQ(keys, "\x82");
    EXPECT_FALSE(host_keys_partial(d));
}

TEST(KeyCaps, EveryFunctionKeyIsTwoBytesStartingWithZero)
{
    // The door reads 0, then the scan code; a lone 0 would lose the key.
    int function_keys = 0;
    for (const KeyCap& cap : host_key_caps()) {
        if (std::string_view(cap.name).substr(0, 2) != "kf") continue;
        ++function_keys;
        ASSERT_EQ(cap.key.count, 2) << cap.name;
        EXPECT_EQ(cap.key.bytes[0], 0);
    }
    EXPECT_EQ(function_keys, 24);
}

TEST(KeyQueue, PushedKeysComeOutInOrderAndFlushEmpties)
{
    host_key_flush();
    // The length is given because the text holds a zero byte; as a plain C string it would end
    // after the 'a'. The 0 and ';' (0x3B) together are what F1 sends.
    host_push_keys(std::string_view("a\0;", 3));
    ASSERT_TRUE(host_key_waiting());
    EXPECT_EQ(host_read_key(), 'a');
    EXPECT_EQ(host_read_key(), 0);
    EXPECT_EQ(host_read_key(), ';');
    EXPECT_FALSE(host_key_waiting());
    host_push_keys("xy");
    host_key_flush();
    EXPECT_FALSE(host_key_waiting());
}

struct StyleCase {
    const char* name;
    std::uint8_t attr;
    TermColours mode;
    short fg, bg; // terminal colours of the pair (ignored when mode is none)
    TermStyle want_flags; // pair field ignored here
};

void PrintTo(const StyleCase& c, std::ostream* os) { *os << c.name; }

class CellStyle : public testing::TestWithParam<StyleCase> {};

TEST_P(CellStyle, PcAttributeToTerminalColours)
{
    const StyleCase& c = GetParam();
    TermStyle s = host_cell_style(c.attr, c.mode);
    EXPECT_EQ(s.bold, c.want_flags.bold);
    EXPECT_EQ(s.blink, c.want_flags.blink);
    EXPECT_EQ(s.reverse, c.want_flags.reverse);
    if (c.mode == TermColours::none) {
        EXPECT_EQ(s.pair, 0);
        return;
    }
    ASSERT_GE(s.pair, 0);
    ASSERT_LE(s.pair, host_pair_count(c.mode));
    if (s.pair == 0) {
        // Only the tight mode leaves a colour to the terminal's default pair.
        EXPECT_EQ(c.mode, TermColours::eight_tight);
        EXPECT_EQ(c.fg, term_white);
        EXPECT_EQ(c.bg, term_black);
        return;
    }
    short fg = -1, bg = -1;
    host_pair_colours(c.mode, s.pair, fg, bg);
    EXPECT_EQ(fg, c.fg);
    EXPECT_EQ(bg, c.bg);
}

// The braces follow the field order pair, bold, blink, reverse.
constexpr TermStyle plain {};
constexpr TermStyle bold {0, true, false, false};
constexpr TermStyle blink {0, false, true, false};
constexpr TermStyle bold_blink {0, true, true, false};

INSTANTIATE_TEST_SUITE_P(
    Attributes, CellStyle,
    testing::Values(
        // PC order differs from the terminal's: blue is 1 on the PC, 4 in setaf.
        StyleCase {"GreyOnBlack16", 0x07, TermColours::sixteen, term_white, term_black, plain},
        StyleCase {"BlueOnRed16", 0x41, TermColours::sixteen, term_blue, term_red, plain},
        StyleCase {"CyanOnBrown16", 0x63, TermColours::sixteen, term_cyan, term_yellow, plain},
        StyleCase {"YellowOnBlue16", 0x1E, TermColours::sixteen, term_yellow + 8, term_blue, plain},
        StyleCase {"BrightWhite16", 0x0F, TermColours::sixteen, term_white + 8, term_black, plain},
        StyleCase {"DarkGrey16", 0x08, TermColours::sixteen, term_black + 8, term_black, plain},
        StyleCase {"BlinkMagenta16", 0xD5, TermColours::sixteen, term_magenta, term_magenta, blink},
        StyleCase {"YellowOnBlue8", 0x1E, TermColours::eight, term_yellow, term_blue, bold},
        StyleCase {"BlinkBrightRed8", 0x8C, TermColours::eight, term_red, term_black, bold_blink},
        StyleCase {"GreenOnGrey8", 0x72, TermColours::eight, term_green, term_white, plain},
        StyleCase {"GreyOnBlackTight", 0x07, TermColours::eight_tight, term_white, term_black, plain},
        StyleCase {"BlackOnBlackTight", 0x00, TermColours::eight_tight, term_black, term_black, plain},
        StyleCase {"WhiteOnCyanTight", 0x3F, TermColours::eight_tight, term_white, term_cyan, bold},
        StyleCase {"BrightOnBlueMono", 0x1F, TermColours::none, 0, 0, TermStyle {0, true, false, true}}),
    [](const testing::TestParamInfo<StyleCase>& info) { return std::string(info.param.name); });

TEST(CellStyle, EveryAttributeHasItsOwnPair)
{
    // Two attributes sharing a pair would show one of them in wrong colours.
    const TermColours modes[] = {TermColours::sixteen, TermColours::eight, TermColours::eight_tight};
    for (TermColours mode : modes) {
        // The set starts afresh for each mode, as different modes may well use the same numbers.
        std::set<int> used;
        // Attributes from 128 up only add blink, which is a flag and needs no pair.
        for (int a = 0; a < 128; ++a) {
            TermStyle s = host_cell_style(static_cast<std::uint8_t>(a), mode);
            // Pair and bold together make one number, so a pair may serve two attributes if bold
            // tells them apart: pair 5 gives 10 plain and 11 bold.
            int key = s.pair * 2 + (s.bold ? 1 : 0);
            EXPECT_TRUE(used.insert(key).second) << "attr " << a;
            EXPECT_LE(s.pair, host_pair_count(mode));
        }
    }
}

TEST(CellStyle, ModeFollowsWhatTheTerminalOffers)
{
    EXPECT_EQ(host_colour_mode(true, 256, 65536), TermColours::sixteen);
    EXPECT_EQ(host_colour_mode(true, 16, 256), TermColours::sixteen);
    EXPECT_EQ(host_colour_mode(true, 16, 128), TermColours::eight); // pairs 1..128 need 129
    // The terminal's count includes pair 0, so 64 leaves pairs 1 to 63 for 64 combinations, and
    // grey on black must use the default pair. With 32 they cannot fit and colour is given up.
    EXPECT_EQ(host_colour_mode(true, 8, 64), TermColours::eight_tight);
    EXPECT_EQ(host_colour_mode(true, 8, 32), TermColours::none);
    EXPECT_EQ(host_colour_mode(false, 0, 0), TermColours::none);
}

TEST(AsciiGlyph, StandsInForLinesAndBlocks)
{
    EXPECT_EQ(host_ascii_glyph('A'), 'A');
    EXPECT_EQ(host_ascii_glyph(0xC4), '-');
    EXPECT_EQ(host_ascii_glyph(0xBA), '|');
    EXPECT_EQ(host_ascii_glyph(0xDA), '+');
    EXPECT_EQ(host_ascii_glyph(0xB1), '#');
    // A zero byte is an empty cell and draws as a space, while a character with no likeness in
    // ASCII, such as 0x82, becomes '?'.
    EXPECT_EQ(host_ascii_glyph(0x00), ' ');
    EXPECT_EQ(host_ascii_glyph(0x82), '?');
}

struct CharsetCase {
    const char* name;
    const char *lc_all, *lc_ctype, *lang;
    TermCharset want;
};

void PrintTo(const CharsetCase& c, std::ostream* os) { *os << c.name; }

class TermCharsetOfEnvironment : public testing::TestWithParam<CharsetCase> {};

TEST_P(TermCharsetOfEnvironment, TakesTheValueTheCLibraryWould)
{
    const CharsetCase& c = GetParam();
    EXPECT_EQ(host_charset_of_name(host_ctype_name(c.lc_all, c.lc_ctype, c.lang)), c.want);
}

// UTF-8 by the name alone where no locale is named, C or POSIX is (today's
// guess for them) or the codeset is UTF-8; else setlocale is asked.
INSTANTIATE_TEST_SUITE_P(
    Names, TermCharsetOfEnvironment,
    testing::Values(
        CharsetCase {"Nothing", nullptr, nullptr, nullptr, TermCharset::utf8},
        CharsetCase {"AllEmpty", "", "", "", TermCharset::utf8},
        CharsetCase {"LangC", nullptr, nullptr, "C", TermCharset::utf8},
        CharsetCase {"Posix", nullptr, "POSIX", nullptr, TermCharset::utf8},
        CharsetCase {"LangUtf8", nullptr, nullptr, "en_GB.UTF-8", TermCharset::utf8},
        CharsetCase {"LowerUtf8", nullptr, nullptr, "de_DE.utf8", TermCharset::utf8},
        CharsetCase {"Modifier", nullptr, nullptr, "sr_RS.UTF-8@latin", TermCharset::utf8},
        CharsetCase {"CUtf8", nullptr, nullptr, "C.UTF-8", TermCharset::utf8},
        CharsetCase {"NoCodeset", nullptr, nullptr, "en_US", TermCharset::ask_locale},
        CharsetCase {"Latin1", nullptr, nullptr, "de_DE.ISO-8859-1", TermCharset::ask_locale},
        CharsetCase {"AllOverLang", "fr_FR.ISO-8859-15", nullptr, "fr_FR.UTF-8", TermCharset::ask_locale},
        CharsetCase {"CtypeOverLang", nullptr, "C", "ru_RU.KOI8-R", TermCharset::utf8},
        CharsetCase {"EmptyAllPassedOver", "", "ru_RU.KOI8-R", "C.UTF-8", TermCharset::ask_locale}),
    [](const testing::TestParamInfo<CharsetCase>& info) { return std::string(info.param.name); });

// The probe is plain data, so every kind of console can be tried without having one.
struct ChoiceCase {
    const char* name;
    TermProbe probe;
    TermChoice want;
};

void PrintTo(const ChoiceCase& c, std::ostream* os) { *os << c.name; }

class TermSelect : public testing::TestWithParam<ChoiceCase> {};

// A terminal on both stdin and stdout is used directly unless the caller's line is there.
// Otherwise the controlling terminal serves, provided it opens and is not that same line: the two
// cases with the line on a terminal differ only in the last field, and give dev_tty and headless.
TEST_P(TermSelect, ChoosesTheConsole)
{
    EXPECT_EQ(host_term_choose(GetParam().probe), GetParam().want);
}

// Fields: stdin_tty, stdout_tty, stdio_is_line, tty_opens, tty_is_stdio.
INSTANTIATE_TEST_SUITE_P(
    Where, TermSelect,
    testing::Values(
        ChoiceCase {"LocalTerminal", {true, true, false, true, true}, TermChoice::stdio},
        ChoiceCase {"StdinRedirected", {false, true, false, true, true}, TermChoice::dev_tty},
        ChoiceCase {"LineOnStdioOtherTty", {true, true, true, true, false}, TermChoice::dev_tty},
        ChoiceCase {"LineIsTheControllingTty", {true, true, true, true, true}, TermChoice::headless},
        ChoiceCase {"LineIsSocketNoTty", {false, false, true, false, false}, TermChoice::headless},
        ChoiceCase {"PipesWithTty", {false, false, false, true, false}, TermChoice::dev_tty},
        ChoiceCase {"NothingAtAll", {false, false, false, false, false}, TermChoice::headless}),
    [](const testing::TestParamInfo<ChoiceCase>& info) { return std::string(info.param.name); });

} // namespace
