// The local ANSI interpreter as tables of {bytes, expected screen}: the
// door's own quirks, and the standard terminal behaviour that real art needs
// (moves stop at the edge, positions clamped, whole-number parameters, any
// standard final byte ends a sequence, ANSI music draws nothing).
#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>

#include "console/ansi_local.h"
#include "console/console.h"
#include "console/screen_model.h"
#include "rig/art.h"

namespace {

void fresh_console()
{
    console_reset();
    console_window(1, 1, 80, 24);
    ansi_local_power_on();
}

// The window's text with its trailing empty rows dropped, and the cursor.
std::string screen()
{
    std::string text = console_dump_text(1, 24);
    while (text.size() >= 2 && text.compare(text.size() - 2, 2, "\n\n") == 0) text.pop_back();
    if (text == "\n") text.clear();
    return text + "@" + std::to_string(console_where_x()) + "," + std::to_string(console_where_y());
}

enum class Feed { whole, byte_by_byte };
void PrintTo(Feed f, std::ostream* os) { *os << (f == Feed::whole ? "whole" : "byte_by_byte"); }

void feed(const std::string& bytes, Feed how)
{
    if (how == Feed::whole) {
        ansi_local_text(bytes);
        return;
    }
    for (char c : bytes) ansi_local_char(static_cast<std::uint8_t>(c));
}

std::string spaces(int n) { return std::string(static_cast<std::size_t>(n), ' '); }

struct ScreenCase {
    const char* what;
    std::string bytes;
    std::string expected; // rows as console_dump_text gives them, then @x,y
};

void PrintTo(const ScreenCase& c, std::ostream* os) { *os << c.what; }

// Every case is run fed whole and fed byte by byte: the plain-text fast path
// and a sequence split between calls must both give the same screen.
class AnsiScreen : public ::testing::TestWithParam<std::tuple<ScreenCase, Feed>> {};

TEST_P(AnsiScreen, Draws)
{
    const auto& [c, how] = GetParam();
    fresh_console();
    feed(c.bytes, how);
    EXPECT_EQ(screen(), c.expected) << c.what;
}

const ScreenCase kept_behaviour[] = {
    {"form feed clears the window", "abc\fd", "d\n@2,1"},
    {"form feed inside a sequence acts at once and keeps it", "xy\x1b[5\f;10H*",
     "\n\n\n\n" + spaces(9) + "*\n@11,5"},
    {"tab stops at multiples of 8", "a\tb", "a      b\n@9,1"},
    {"tab on a stop still writes a blank", "1234567\tx", "1234567" + spaces(8) + "x\n@17,1"},
    {"tab inside a sequence acts at once", "\x1b[2\t;3H*", "\n  *\n@4,2"},
    {"ESC[2J clears the window", "abc\x1b[2J*", "*\n@2,1"},
    {"ESC[5;10H", "\x1b[5;10H*", "\n\n\n\n" + spaces(9) + "*\n@11,5"},
    {"ESC[H", "abc\ndef\x1b[H*", "*bc\n   def\n@2,1"},
    {"ESC[;H", "abc\x1b[;H*", "*bc\n@2,1"},
    {"ESC[12;40H", "\x1b[12;40H*", std::string(11, '\n') + spaces(39) + "*\n@41,12"},
    {"ESC[7H", "\x1b[3;9H\x1b[7H*", std::string(6, '\n') + "*\n@2,7"},
    {"ESC[;5H", "\x1b[;5H*", "    *\n@6,1"},
    {"ESC[0A does not move", "\x1b[5;5H\x1b[0A*", "\n\n\n\n    *\n@6,5"},
    {"ESC[u before any ESC[s leaves the cursor", "abc\x1b[u*", "abc*\n@5,1"},
    {"ESC[s and ESC[u", "\x1b[3;4H\x1b[s\x1b[10;10H\x1b[u*", "\n\n   *\n@5,3"},
    {"ESC[K clears to the end of the row", "abcdef\x1b[4D\x1b[K", "ab\n@3,1"},
    {"ESC x shows the ESC and swallows x", "a\x1bxb", "a\xe2\x86\x90" "b\n@4,1"},
    {"CR ends a sequence silently", "xy\x1b[5\rab", "xyab\n@5,1"},
    {"after a CR the next ESC starts an empty sequence", "\x1b[3\r\x1b[5H*",
     "\n\n\n\n*\n@2,5"},
    {"ESC inside a sequence keeps what was collected", "\x1b[5;\x1b[10H*", "\n\n\n\n*\n@2,5"},
    {"a sequence ended by 0Eh is shown with a line end", "\x1b[12\x0e" "ab",
     "[12\xe2\x99\xab\nab\n@3,2"},
    {"text wraps after column 80", std::string(81, 'w'), std::string(80, 'w') + "\nw\n@2,2"},
    {"LF at the bottom row scrolls the window", "top" + std::string(24, '\n') + "end",
     std::string(23, '\n') + "   end\n@7,24"},
};

const ScreenCase changed_behaviour[] = {
    {"ESC[79C reaches column 80", "abc\x1b[79C*", "abc" + spaces(76) + "*\n@1,2"},
    {"ESC[3C at column 79 stops at 80", "\x1b[1;79H\x1b[3C*", spaces(79) + "*\n@1,2"},
    {"ESC[255D goes to column 1", "abcdef\x1b[255D*", "*bcdef\n@2,1"},
    {"ESC[99A stops at row 1", "\x1b[9;3H\x1b[99A*", "  *\n@4,1"},
    {"ESC[99B stops at row 24 without scrolling", "top\x1b[99B*",
     "top\n" + std::string(22, '\n') + "   *\n@5,24"},
    {"ESC[25;1H goes to row 24", "\x1b[25;1H*", std::string(23, '\n') + "*\n@2,24"},
    {"ESC[0;0H goes to the top left", "abc\x1b[0;0H*", "*bc\n@2,1"},
    {"ESC[5;300H goes to column 80", "\x1b[5;300H*", "\n\n\n\n" + spaces(79) + "*\n@1,6"},
    {"a three-digit column is one number", "\x1b[2;100H*", "\n" + spaces(79) + "*\n@1,3"},
    {"ESC[?7h draws nothing and ends", "a\x1b[?7hb", "ab\n@3,1"},
    {"ESC[?33h draws nothing and ends", "a\x1b[?33hb", "ab\n@3,1"},
    {"an unknown final byte ends the sequence", "a\x1b[2Mb\x1b[1;2rc\x1b[=5ld", "abcd\n@5,1"},
    {"ANSI music draws nothing", "a\x1b[MFT120L8O3CDEFGAB\x0e" "b", "ab\n@3,1"},
    {"ESC[N music too", "a\x1b[NT200O2F4A4F4 \x0e" "b", "ab\n@3,1"},
    {"music swallows form feeds and line ends", "a\x1b[MC\fD\r\nE\x0e" "b", "ab\n@3,1"},
    {"music that lost its 0Eh ends at the next ESC", "a\x1b[MBL15T165\x1b[2;1Hb",
     "a\nb\n@2,2"},
};

INSTANTIATE_TEST_SUITE_P(Kept, AnsiScreen,
                         ::testing::Combine(::testing::ValuesIn(kept_behaviour),
                                            ::testing::Values(Feed::whole, Feed::byte_by_byte)));
INSTANTIATE_TEST_SUITE_P(Changed, AnsiScreen,
                         ::testing::Combine(::testing::ValuesIn(changed_behaviour),
                                            ::testing::Values(Feed::whole, Feed::byte_by_byte)));

struct ColourCase {
    const char* what;
    std::string bytes;
    int attr; // console attribute afterwards: blink<<7 | back<<4 | fore
};

void PrintTo(const ColourCase& c, std::ostream* os) { *os << c.what; }

class AnsiColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(AnsiColour, Sets)
{
    const ColourCase& c = GetParam();
    fresh_console();
    ansi_local_text(c.bytes);
    EXPECT_EQ(console_attr(), c.attr) << c.what;
    ansi_local_text("x");
    EXPECT_EQ(console_cells()[console_where_y() - 1][console_where_x() - 2].attr, c.attr)
        << c.what << ": the next character is drawn in it";
}

const ColourCase colour_cases[] = {
    {"ESC[0;44m: white on blue", "\x1b[0;44m", 0x17},
    {"ESC[0;33m: brown on black", "\x1b[44m\x1b[0;33m", 0x06},
    {"ESC[1;33m: yellow on the current background", "\x1b[44m\x1b[1;33m", 0x1E},
    {"bold before a colour brightens it", "\x1b[1;31m", 0x0C},
    {"bold after a colour does not", "\x1b[31;1m", 0x04},
    {"bold carries over to later sequences", "\x1b[1m\x1b[31m", 0x0C},
    {"ESC[1m alone brightens the foreground", "\x1b[31m\x1b[1m", 0x0C},
    {"blink before a colour", "\x1b[5;31m", 0x84},
    {"ESC[0;1;5m ends bright white without blink", "\x1b[0;1;5m", 0x0F},
    {"ESC[0;5m blinks light grey", "\x1b[0;5m", 0x87},
    {"ESC[0;31m drops the background", "\x1b[44m\x1b[0;31m", 0x04},
    {"backgrounds are never bright", "\x1b[1;41m", 0x48},
    {"ESC[m brightens the current foreground", "\x1b[32m\x1b[m", 0x0A},
    {"ESC[m at start brightens colour 0", "\x1b[m", 0x08},
    {"ESC[4m and ESC[7m brighten", "\x1b[36m\x1b[4m", 0x0B},
    {"ESC[0J resets to white on black", "\x1b[1;31;44m\x1b[0J", 0x07},
    {"ESC[1J turns bold on", "\x1b[32m\x1b[1J\x1b[34m", 0x09},
    {"ESC[2J keeps the colour", "\x1b[32m\x1b[2J", 0x02},
    {"ESC x turns bold and blink off", "\x1b[1;5m\x1bx\x1b[31m", 0x04},
    {"an ESC inside a list keeps its start", "\x1b[1;\x1b[31m", 0x0C},
    {"parameters are whole numbers", "\x1b[32m\x1b[3133m", 0x0A},
    {"a leading zero is part of the number", "\x1b[031m", 0x04},
    {"a huge number is one parameter that does nothing", "\x1b[33m\x1b[99999999999999999999m",
     0x0E},
};

INSTANTIATE_TEST_SUITE_P(Lists, AnsiColour, ::testing::ValuesIn(colour_cases));

// A list met again in a colour state it met before is looked up, not parsed:
// it must give what parsing gives. Every list of the table is carried out
// after every other (so in many states), by an interpreter that has kept
// them all from the same states before and by one that has not.
TEST(AnsiInterpreter, AKeptListGivesWhatParsingGives)
{
    AnsiInterpreter keeper {};
    ScreenModel scratch {};
    for (const ColourCase& first : colour_cases) {
        for (const ColourCase& then : colour_cases) {
            AnsiInterpreter fresh {};
            fresh.lists = keeper.lists;
            fresh.feed(scratch, first.bytes + then.bytes);
            keeper.lists = fresh.lists;
        }
    }
    for (const ColourCase& first : colour_cases) {
        for (const ColourCase& then : colour_cases) {
            AnsiInterpreter parsing {};
            ScreenModel parsed {};
            parsing.feed(parsed, first.bytes);
            AnsiInterpreter looking_up = parsing;
            looking_up.lists = keeper.lists;
            ScreenModel looked_up = parsed;
            parsing.lists = {};
            parsing.feed(parsed, then.bytes + "x");
            looking_up.feed(looked_up, then.bytes + "x");
            const std::string what = std::string(first.what) + ", then " + then.what;
            EXPECT_EQ(looked_up.attr, parsed.attr) << what;
            EXPECT_EQ(looking_up.bold, parsing.bold) << what;
            EXPECT_EQ(looking_up.blink, parsing.blink) << what;
            EXPECT_EQ(looking_up.fore_index, parsing.fore_index) << what;
            EXPECT_EQ(std::memcmp(looked_up.cells(), parsed.cells(), sizeof(HostScreen)), 0) << what;
        }
    }
}

// The same where art is read fast (a text with room to read ahead): there
// the state a kept list leaves is the state the next one is looked up in,
// so two lists in a row are carried out from every state the table reaches.
TEST(AnsiInterpreter, KeptListsInARowGiveWhatParsingGives)
{
    const std::string ahead(AnsiInterpreter::art_window, ' ');
    AnsiInterpreter keeper {};
    ScreenModel scratch {};
    for (int pass = 0; pass < 2; ++pass)
        for (const ColourCase& first : colour_cases)
            for (const ColourCase& then : colour_cases) keeper.feed(scratch, first.bytes + then.bytes + ahead);
    for (const ColourCase& first : colour_cases) {
        for (const ColourCase& then : colour_cases) {
            const std::string text = first.bytes + then.bytes + "x" + ahead;
            AnsiInterpreter parsing {};
            ScreenModel parsed {};
            parsing.feed(parsed, text);
            AnsiInterpreter looking_up {};
            looking_up.lists = keeper.lists;
            ScreenModel looked_up {};
            looking_up.feed(looked_up, text);
            const std::string what = std::string(first.what) + ", then " + then.what;
            EXPECT_EQ(looked_up.attr, parsed.attr) << what;
            EXPECT_EQ(looking_up.fore_index, parsing.fore_index) << what;
            EXPECT_EQ(std::memcmp(looked_up.cells(), parsed.cells(), sizeof(HostScreen)), 0) << what;
        }
    }
}

TEST(AnsiLocal, OverlongSequenceKeepsItsFirst255Characters)
{
    fresh_console();
    const std::string params(300, '1');
    ansi_local_text("\x1b[" + params + "mX");
    // The kept characters end in a digit, which has no action: they are
    // shown as text with a line end, and nothing runs past the buffer.
    const std::string kept = "[" + std::string(254, '1');
    EXPECT_EQ(screen(), kept.substr(0, 80) + "\n" + kept.substr(80, 80) + "\n" +
                            kept.substr(160, 80) + "\n" + kept.substr(240) + "\nX\n@2,5");
    EXPECT_EQ(console_attr(), 0x07);
}

TEST(AnsiLocal, ResetEndsAnUnfinishedSequenceAndBold)
{
    fresh_console();
    ansi_local_text("\x1b[1m\x1b[5;");
    ansi_local_reset();
    ansi_local_text("10H\x1b[31m");
    EXPECT_EQ(screen(), "10H\n@4,1");
    EXPECT_EQ(console_attr(), 0x04);
}

} // namespace

namespace {

// BEL is counted in the model, also one inside a sequence that is shown as
// text, and the console rings once for each.
TEST(AnsiLocal, EveryBelIsCountedOnce)
{
    const struct { const char* what; std::string bytes; int bells; } cases[] = {
        {"plain", "a\ab\a\a", 3},
        {"in a sequence shown as text", "\x1b[1\a2\x0e" "c", 1},
        {"in music", "\x1b[MC\aD\x0e", 0},
        {"after ESC", "\x1b\a", 0},
        {"split between calls", "\x1b[3\a", 1},
    };
    for (const auto& c : cases) {
        fresh_console();
        ansi_local_text(c.bytes);
        ansi_local_text("\x0e");
        EXPECT_EQ(console_bell_count(), c.bells) << c.what;
        fresh_console();
        for (char ch : c.bytes + "\x0e") ansi_local_char(static_cast<std::uint8_t>(ch));
        EXPECT_EQ(console_bell_count(), c.bells) << c.what << ", byte by byte";
    }
}

// The interpreter alone, on a model of its own: the same screen as the
// console's calls give, and the console's own model is left alone.
TEST(AnsiInterpreter, FeedsAModelOfItsOwn)
{
    for (std::uint32_t seed = 1; seed <= 4; ++seed) {
        const std::string art = "\a" + rig::generated_art(8192, seed);
        fresh_console();
        ansi_local_text(art);
        HostScreen through_console;
        std::memcpy(through_console, console_cells(), sizeof through_console);
        const int x = console_where_x(), y = console_where_y();
        const std::uint8_t attr = console_attr();

        fresh_console();
        ScreenModel screen {};
        screen.window(1, 1, 80, 24);
        AnsiInterpreter interpreter {};
        interpreter.feed(screen, art);
        EXPECT_EQ(std::memcmp(screen.cells(), through_console, sizeof through_console), 0) << seed;
        EXPECT_EQ(screen.where_x(), x) << seed;
        EXPECT_EQ(screen.where_y(), y) << seed;
        EXPECT_EQ(screen.attr, attr) << seed;
        EXPECT_EQ(screen.bells, 1) << seed;
        EXPECT_EQ(console_dump_text(), std::string(25, '\n')) << "the console's model is untouched";
        EXPECT_EQ(console_bell_count(), 0);
    }
}

} // namespace

namespace {

// What an interpreter leaves: cells, cursor, colour state, bells, mode.
struct Outcome {
    HostScreen cells;
    int x, y, bells;
    std::uint8_t attr;
    bool bold, blink;
    int fore_index;
    AnsiInterpreter::Mode mode;
};

Outcome outcome_of(const AnsiInterpreter& in, const ScreenModel& screen)
{
    Outcome o {};
    std::memcpy(o.cells, screen.cells(), sizeof o.cells);
    o.x = screen.cur_x, o.y = screen.cur_y, o.bells = screen.bells;
    o.attr = screen.attr, o.bold = in.bold, o.blink = in.blink, o.fore_index = in.fore_index;
    o.mode = in.mode;
    return o;
}

std::string differs(const Outcome& a, const Outcome& b)
{
    if (std::memcmp(a.cells, b.cells, sizeof a.cells) != 0) return "cells";
    if (a.x != b.x || a.y != b.y) return "cursor";
    if (a.attr != b.attr || a.bold != b.bold || a.blink != b.blink || a.fore_index != b.fore_index)
        return "colour";
    if (a.bells != b.bells) return "bells";
    if (a.mode != b.mode) return "mode";
    return {};
}

// The runs, the sequences read in place and the lists looked up against
// the plain path, one byte at a time, that reads and parses every list:
// each text whole, and in two pieces split at every byte, in a full-width
// window and in a narrow one whose edges the runs cross.
TEST(AnsiInterpreter, WholeAndSplitTextsGiveWhatByteByByteGives)
{
    const std::string row79(79, 'w'), row81(81, 'r');
    const struct { const char* what; std::string bytes; } cases[] = {
        {"runs of every length", "a\x1b[1mbb\x1b[0mccc\x1b[32mdddd\x1b[33m" + std::string(9, 'e') + "\x1b[m" + std::string(17, 'f')},
        {"wrap at column 80", row79 + "\x1b[31mXY" + row81 + "\x1b[44m" + row81},
        {"scroll at the last row", "\x1b[24;1H" + row81 + "\r\n\x1b[1;33mlast\n\n" + row79 + "Z"},
        {"tabs", "\tA\x1b[35m\tB" + std::string(77, 't') + "\t\tC"},
        {"CR, LF and BS", "abc\rX\nY\b\b\bZ\x1b[5C\b" + row79 + "\b\r\n"},
        {"BEL in text and in sequences", "a\a\x1b[1\am\x0e\a\x1b[31m\a"},
        {"many parameters", "\x1b[0;1;5;31;42;0;33;1;44;5;36;40;2;37mX\x1b[1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;1;35mY"},
        {"blink and bright", "\x1b[5mA\x1b[1mB\x1b[0;1;5mC\x1b[5;1;34mD\x1b[0;5;31;1mE\x1b[mF\x1b[0mG\x1b[1;5;0mH"},
        {"lists met again in other states", "\x1b[31mA\x1b[1m\x1b[31mB\x1b[5m\x1b[31mC\x1b[0m\x1b[31mD\x1b[1;31mE\x1b[31mF"},
        {"save and restore", "\x1b[u\x1b[5;10Hab\x1b[s\x1b[20;70Hcd\x1b[uef\x1b[24;80H\x1b[s\x1b[H\x1b[u!"},
        {"short moves between colours, as art leaves cells",
         "\x1b[31mab\x1b[3Ccd\x1b[C\x1b[0C\x1b[1;33me\x1b[2Df\x1b[Ag\x1b[2Bh\x1b[;5Ci\x1b[?3Cj\x1b[7;9Ck" + row79 +
             "\x1b[255C\x1b[40ml\x1b[9Dm\x1b[99Bn\x1b[1;31m\x1b[12A\x1b[0Do\x1b[0m"},
        {"moves out of range", "\x1b[99A\x1b[200C!\x1b[300B\x1b[999D?\x1b[0;0H.\x1b[30;99H,\x1b[99;1f;\x1b[2;99999Hx"},
        {"clears", "abc\x1b[2J\x1b[3;3Hd\x1b[Ke\x1b[1;2Jf\x0cg\x1b[0K\x1b[k"},
        {"sequences shown as text", "\x1b[12\x0e" "a\x1bX\x1b[\rb\x1b[?7h\x1b[2Mc" + std::string("\x1b[") + std::string(300, '9') + "m"},
        {"music", "\x1b[MCDE\x0e" "a\x1b[NT120\x1b[31mb\x1b[M\x0e" "c"},
        {"every byte value", [] { std::string s; for (int i = 0; i < 256; ++i) s += static_cast<char>(i); return s + "\x0e" + s; }()},
    };
    const struct { int x1, y1, x2, y2; } windows[] = {{1, 1, 80, 24}, {11, 4, 30, 9}};
    for (const auto& c : cases) {
        for (const auto& w : windows) {
            AnsiInterpreter by_byte {};
            ScreenModel by_byte_screen {};
            by_byte_screen.window(w.x1, w.y1, w.x2, w.y2);
            for (char ch : c.bytes) {
                if (ch == 'm') by_byte.lists = {};
                by_byte.feed_byte(by_byte_screen, static_cast<std::uint8_t>(ch));
            }
            const Outcome expected = outcome_of(by_byte, by_byte_screen);
            // The same text twice over the same interpreter, so the second
            // time round its lists are looked up rather than parsed.
            for (std::size_t split = 0; split <= c.bytes.size(); ++split) {
                AnsiInterpreter in {};
                ScreenModel screen {};
                screen.window(w.x1, w.y1, w.x2, w.y2);
                in.feed(screen, std::string_view(c.bytes).substr(0, split));
                in.feed(screen, std::string_view(c.bytes).substr(split));
                const std::string where = std::string(c.what) + ", window from column " + std::to_string(w.x1) +
                                          ", split at " + std::to_string(split);
                ASSERT_EQ(differs(outcome_of(in, screen), expected), "") << where;
                AnsiInterpreter again {};
                again.lists = in.lists;
                ScreenModel again_screen {};
                again_screen.window(w.x1, w.y1, w.x2, w.y2);
                again.feed(again_screen, c.bytes);
                ASSERT_EQ(differs(outcome_of(again, again_screen), expected), "") << where << ", lists kept";
            }
        }
    }
}

} // namespace
