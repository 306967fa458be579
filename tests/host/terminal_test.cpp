// The sysop's terminal, the parts that need no terminal: what a repaint
// draws, how keys and attributes translate, where the console goes.
#include <gtest/gtest.h>

#include <curses.h>

#include <cstring>
#include <set>

#include "host/cp437.h"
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

// One key and the bytes the door should get for it. With a code of 0 or more ch is ignored; with
// -1 only ch counts.
struct KeyCase {
    const char* name;
    int code;        // a curses key code, or -1 for a typed character
    char32_t ch;
    PcKey want;
};

// An extended key is a 0 followed by its scan code, so F1 is the two bytes 0, 0x3B.
PcKey ext(std::uint8_t scan) { return PcKey {{0, scan}, 2}; }
// The second byte is only filler here, since the count of 1 keeps it from being read.
PcKey byte(std::uint8_t b) { return PcKey {{b, 0}, 1}; }

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of KeyCase;
// otherwise a failure prints raw bytes instead of the name.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyMapping : public testing::TestWithParam<KeyCase> {};

TEST_P(KeyMapping, GivesPcCodes)
{
    const KeyCase& k = GetParam();
    PcKey got = k.code >= 0 ? host_key_from_code(k.code) : host_key_from_char(k.ch);
    EXPECT_EQ(got.count, k.want.count);
    // The count check above does not stop the test, so the loop is bounded by both counts and a
    // wrong count cannot lead to bytes that are not part of the key.
    for (int i = 0; i < k.want.count && i < got.count; ++i)
        EXPECT_EQ(got.bytes[i], k.want.bytes[i]) << "byte " << i;
}

// F11 and F12 do not follow on from F10: 0x44 is followed by 0x85 and 0x86. Curses has no shifted
// function keys of its own here, so KEY_F(13) is Shift-F1. A typed 0x7F becomes 8 as the backspace
// key does, and U+00E9 becomes its CP437 byte 0x82. An empty PcKey is a key the door never sees.
// The names become test names, so they must be unique and without spaces.
INSTANTIATE_TEST_SUITE_P(
    Keys, KeyMapping,
    testing::Values(
        KeyCase {"F1", KEY_F(1), 0, ext(0x3B)}, KeyCase {"F5", KEY_F(5), 0, ext(0x3F)},
        KeyCase {"F10", KEY_F(10), 0, ext(0x44)}, KeyCase {"F11", KEY_F(11), 0, ext(0x85)},
        KeyCase {"F12", KEY_F(12), 0, ext(0x86)}, KeyCase {"ShiftF1", KEY_F(13), 0, ext(0x54)},
        KeyCase {"Up", KEY_UP, 0, ext(0x48)}, KeyCase {"Down", KEY_DOWN, 0, ext(0x50)},
        KeyCase {"Left", KEY_LEFT, 0, ext(0x4B)}, KeyCase {"Right", KEY_RIGHT, 0, ext(0x4D)},
        KeyCase {"Home", KEY_HOME, 0, ext(0x47)}, KeyCase {"End", KEY_END, 0, ext(0x4F)},
        KeyCase {"PgUp", KEY_PPAGE, 0, ext(0x49)}, KeyCase {"PgDn", KEY_NPAGE, 0, ext(0x51)},
        KeyCase {"Ins", KEY_IC, 0, ext(0x52)}, KeyCase {"Del", KEY_DC, 0, ext(0x53)},
        KeyCase {"KeypadHome", KEY_A1, 0, ext(0x47)}, KeyCase {"ShiftTab", KEY_BTAB, 0, ext(0x0F)},
        KeyCase {"BackspaceKey", KEY_BACKSPACE, 0, byte(8)},
        KeyCase {"KeypadEnter", KEY_ENTER, 0, byte(13)},
        KeyCase {"Resize", KEY_RESIZE, 0, PcKey {}}, KeyCase {"Mouse", KEY_MOUSE, 0, PcKey {}},
        KeyCase {"Letter", -1, U'a', byte('a')}, KeyCase {"Enter", -1, 13, byte(13)},
        KeyCase {"Escape", -1, 27, byte(27)}, KeyCase {"CtrlC", -1, 3, byte(3)},
        KeyCase {"CtrlA", -1, 1, byte(1)}, KeyCase {"Del127", -1, 0x7F, byte(8)},
        KeyCase {"CtrlH", -1, 8, byte(8)}, KeyCase {"Tab", -1, 9, byte(9)},
        KeyCase {"EAcute", -1, U'\u00E9', byte(0x82)}, KeyCase {"Pound", -1, U'\u00A3', byte(0x9C)},
        KeyCase {"BoxLine", -1, U'\u2500', byte(0xC4)}, KeyCase {"Euro", -1, U'\u20AC', PcKey {}}),
    [](const testing::TestParamInfo<KeyCase>& info) { return std::string(info.param.name); });

// The table's tests are registered as Keys/KeyMapping, so this plain test has the suite name
// KeyMapping to itself; a filter has to allow for both.
TEST(KeyMapping, EveryFunctionKeyIsTwoBytesStartingWithZero)
{
    // The door reads 0, then the scan code; a lone 0 would lose the key.
    for (int n = 1; n <= 12; ++n) {
        PcKey k = host_key_from_code(KEY_F(n));
        ASSERT_EQ(k.count, 2) << "F" << n;
        EXPECT_EQ(k.bytes[0], 0);
    }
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

// A PC attribute byte, the colour mode it is shown in, and the colours and flags it should turn
// into.
struct StyleCase {
    const char* name;
    std::uint8_t attr;
    TermColours mode;
    short fg, bg; // curses colours of the pair (ignored when mode is none)
    TermStyle want_flags; // pair field ignored here
};

void PrintTo(const StyleCase& c, std::ostream* os) { *os << c.name; }

class CellStyle : public testing::TestWithParam<StyleCase> {};

TEST_P(CellStyle, PcAttributeToCurses)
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
    // The pair number itself is not fixed by the test, only its range, so pairs may be renumbered
    // freely. The upper bound is inclusive because pairs are counted from 1, with 0 the terminal's
    // own.
    ASSERT_GE(s.pair, 0);
    ASSERT_LE(s.pair, host_pair_count(c.mode));
    if (s.pair == 0) {
        // Only the tight mode leaves a colour to the terminal's default pair.
        EXPECT_EQ(c.mode, TermColours::eight_tight);
        EXPECT_EQ(c.fg, COLOR_WHITE);
        EXPECT_EQ(c.bg, COLOR_BLACK);
        return;
    }
    // No expected colour is -1, so a lookup that leaves these unset fails the comparison.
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

// The high digit is the background and the low one the foreground: 0x41 is PC colour 1 (blue) on 4
// (red), which curses numbers 4 on 1. The top bit is blink, so 0xD5 is blinking 5 on 5. A
// foreground of 8 or more is a bright colour with sixteen colours and bold with eight: 0x1E gives
// COLOR_YELLOW + 8 in the first and bold COLOR_YELLOW in the second.
INSTANTIATE_TEST_SUITE_P(
    Attributes, CellStyle,
    testing::Values(
        // PC order differs from curses order: blue is 1 on the PC, 4 in curses.
        StyleCase {"GreyOnBlack16", 0x07, TermColours::sixteen, COLOR_WHITE, COLOR_BLACK, plain},
        StyleCase {"BlueOnRed16", 0x41, TermColours::sixteen, COLOR_BLUE, COLOR_RED, plain},
        StyleCase {"CyanOnBrown16", 0x63, TermColours::sixteen, COLOR_CYAN, COLOR_YELLOW, plain},
        StyleCase {"YellowOnBlue16", 0x1E, TermColours::sixteen, COLOR_YELLOW + 8, COLOR_BLUE, plain},
        StyleCase {"BrightWhite16", 0x0F, TermColours::sixteen, COLOR_WHITE + 8, COLOR_BLACK, plain},
        StyleCase {"DarkGrey16", 0x08, TermColours::sixteen, COLOR_BLACK + 8, COLOR_BLACK, plain},
        StyleCase {"BlinkMagenta16", 0xD5, TermColours::sixteen, COLOR_MAGENTA, COLOR_MAGENTA, blink},
        StyleCase {"YellowOnBlue8", 0x1E, TermColours::eight, COLOR_YELLOW, COLOR_BLUE, bold},
        StyleCase {"BlinkBrightRed8", 0x8C, TermColours::eight, COLOR_RED, COLOR_BLACK, bold_blink},
        StyleCase {"GreenOnGrey8", 0x72, TermColours::eight, COLOR_GREEN, COLOR_WHITE, plain},
        StyleCase {"GreyOnBlackTight", 0x07, TermColours::eight_tight, COLOR_WHITE, COLOR_BLACK, plain},
        StyleCase {"BlackOnBlackTight", 0x00, TermColours::eight_tight, COLOR_BLACK, COLOR_BLACK, plain},
        StyleCase {"WhiteOnCyanTight", 0x3F, TermColours::eight_tight, COLOR_WHITE, COLOR_CYAN, bold},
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
