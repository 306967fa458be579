// The caller terminal's character set on a real line: UTF-8 keys read
// as CP437 characters, CP437 output sent as UTF-8 (control bytes and escape
// sequences as they are), the line input counting characters, and the
// start-up question of CHARSET AUTO with its answers.
#include <ostream>
#include <string>
#include <vector>

#include "door/byte_path.h"
#include "door/charset.h"
#include "door_fixture.h"
#include "host/cp437.h"
#include "rig/vt_screen.h"

namespace {

using Charsets = DoorTest;

// The tables hold bytes as int because 0x82 in a braced list of char would be a narrowing error
// where char is signed; the cast is made here, once.
std::string bytes_of(const std::vector<int>& v)
{
    std::string s;
    for (int b : v) s.push_back(static_cast<char>(b));
    return s;
}

// One decoder state runs through all the bytes, so a feed may give no key, one or several. Nothing
// flushes it at the end: of E2 94 'q' C3, the 'q' brings out '?' and itself, while the last C3,
// still waiting for its second byte, gives nothing.
std::string keys_of(std::string_view input)
{
    Utf8Keys state;
    std::string keys;
    for (char ch : input) {
        const KeyBytes k = utf8_keys_feed(state, static_cast<std::uint8_t>(ch));
        for (int i = 0; i < k.count; ++i) keys.push_back(static_cast<char>(k.keys[i]));
    }
    return keys;
}

struct KeyCase {
    const char* name;
    std::string utf8;
    std::vector<int> cp437;
};
// The case by its name in test output, not by its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

// A broken character costs one '?' and the byte that broke it still counts: in C3 C3 A9 the second
// C3 ends the first as '?' and starts a character of its own, which A9 completes to 0x82. A whole
// character without a CP437 glyph is also one '?', whether it took three bytes or four.
const KeyCase key_cases[] = {
    {"AccentedLetters", "caf\xC3\xA9 \xC3\x9C", {'c', 'a', 'f', 0x82, ' ', 0x9A}},
    {"BoxAndBlock", "\xE2\x94\x80\xE2\x96\x88\xE2\x95\xAC", {0xC4, 0xDB, 0xCE}},
    {"NoBreakSpaceIsFF", "\xC2\xA0", {0xFF}},
    {"ControlsAndEscapeAsTheyAre", "\x1B[A\x08\r\x7F", {0x1B, '[', 'A', 8, 13, 0x7F}},
    {"NoCp437Glyph", "\xE2\x82\xAC\xF0\x9F\x98\x80x", {'?', '?', 'x'}},
    {"C1ControlIsNoGlyph", "\xC2\x85", {'?'}},
    {"StrayContinuation", "\x80\xBFz", {'?', '?', 'z'}},
    {"CutShortThenAKey", "\xE2\x94q\xC3", {'?', 'q'}},
    {"CutShortByANewCharacter", "\xC3\xC3\xA9", {'?', 0x82}},
    {"OverlongAndInvalidLeads", "\xC0\xAF\xE0\x81\x81\xF8", {'?', '?', '?', '?'}},
};

class Utf8KeyTable : public ::testing::TestWithParam<KeyCase> {};

TEST_P(Utf8KeyTable, OneCp437KeyPerCharacter)
{
    EXPECT_EQ(keys_of(GetParam().utf8), bytes_of(GetParam().cp437));
}

// The row's name becomes part of the test's name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Keys, Utf8KeyTable, ::testing::ValuesIn(key_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The way out and the way in agree on every glyph the door can send.
TEST(Utf8Keys, EveryHighCp437ByteComesBackFromItsUtf8)
{
    // Only the high half is tried, as bytes below 0x80 go out unchanged. A glyph of fewer than two
    // bytes would be plain ASCII or empty, since UTF-8 needs at least two bytes for anything above
    // 0x7F.
    for (int b = 0x80; b <= 0xFF; ++b) {
        const std::string_view glyph = cp437_utf8(static_cast<std::uint8_t>(b));
        EXPECT_GE(glyph.size(), 2u) << b;
        EXPECT_EQ(keys_of(glyph), std::string(1, static_cast<char>(b))) << b;
    }
}

struct ReportCase {
    const char* name;
    std::string bytes;
    bool done;
    // Compared only when done is true; the 0 in the other rows is a filler.
    int col;
    std::string keys; // what is read as keys (the bytes after the answer stay unread)
};
// The case by its name in test output, not by its bytes.
void PrintTo(const ReportCase& c, std::ostream* os) { *os << c.name; }

// An answer is ESC [ row ; column R. Bytes that turn out not to belong to one come back as keys,
// in order: in EscTypedFirst the second ESC starts the answer and the first is handed back.
const ReportCase report_cases[] = {
    {"Utf8Answer", "\x1B[3;2R", true, 2, ""},
    {"Cp437Answer", "\x1B[12;3R", true, 3, ""},
    {"KeysAroundTheAnswer", "ab\x1B[3;2Rcd", true, 2, "ab"},
    {"ArrowKeyFirst", "\x1B[A\x1B[1;2R", true, 2, "\x1B[A"},
    {"EscTypedFirst", "\x1B\x1B[1;3R", true, 3, "\x1B"},
    {"NoColumn", "\x1B[3;R", false, 0, "\x1B[3;R"},
    {"CutShort", "x\x1B[3;2", false, 0, "x\x1B[3;2"},
    {"TooManyDigits", "\x1B[12345;2R", false, 0, "\x1B[12345;2R"},
};

class CursorReportTable : public ::testing::TestWithParam<ReportCase> {};

TEST_P(CursorReportTable, AnswerTakenOtherBytesKept)
{
    const ReportCase& c = GetParam();
    CursorReport r;
    std::string keys;
    // Stops at the R that completes the answer, so the "cd" in KeysAroundTheAnswer is never fed.
    for (std::size_t i = 0; i < c.bytes.size() && !cursor_report_done(r); ++i)
        cursor_report_feed(r, static_cast<std::uint8_t>(c.bytes[i]), keys);
    // Bytes that could still become an answer are held back, so a report cut short, such as ESC [
    // 3 ; 2, reaches keys only through this call.
    cursor_report_end(r, keys);
    EXPECT_EQ(cursor_report_done(r), c.done);
    if (c.done) {
        EXPECT_EQ(r.col, c.col);
    }
    EXPECT_EQ(keys, c.keys);
}

INSTANTIATE_TEST_SUITE_P(Answers, CursorReportTable, ::testing::ValuesIn(report_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- output ----

// CP437 text with controls, an escape sequence and every high byte.
std::string mixed_text()
{
    // 17 bytes here and 128 from the loop make 145. The tests below cut the text at 60, 90, 100
    // and 120, all among the high bytes, so no cut splits the escape sequence.
    std::string s = "caf\x82 \x1B[1;33m\xC4\xC4\x07\r\n";
    for (int b = 0x80; b <= 0xFF; ++b) s.push_back(static_cast<char>(b));
    return s;
}

std::string as_utf8(std::string_view cp437)
{
    std::string out;
    for (char ch : cp437) {
        const auto b = static_cast<std::uint8_t>(ch);
        out += b < 0x80 ? std::string(1, ch) : std::string(cp437_utf8(b));
    }
    return out;
}

TEST_F(Charsets, Cp437CallerGetsTheBytesAsTheyAre)
{
    const std::string text = mixed_text();
    door_write(Text(text.substr(0, 100)));
    for (char ch : text.substr(100)) door_write_char(static_cast<std::uint8_t>(ch));
    EXPECT_EQ(line.sent(), text);
}

// Every way out to the caller translates alike: door_write, door_writeln,
// door_write_char (a byte at a time) and the display path's runs.
TEST_F(Charsets, Utf8CallerGetsGlyphsControlsAndSequencesUntouched)
{
    // The four ways out get 60, 30, 30 and 25 bytes. The only extra bytes expected are the CR LF
    // that door_writeln adds after byte 90.
    door.charset = Charset::utf8;
    const std::string text = mixed_text();
    door_write(Text(text.substr(0, 60)));
    door_writeln(Text(text.substr(60, 30)));
    for (char ch : text.substr(90, 30)) door_write_char(static_cast<std::uint8_t>(ch));
    door_write_run(text.substr(120));
    EXPECT_EQ(line.sent(), as_utf8(text.substr(0, 90)) + "\r\n" + as_utf8(text.substr(90)));
    EXPECT_EQ(line.sent().find('\xFF'), std::string::npos) << "0xFF is a glyph here, never a byte for telnet to double";
}

// ---- input ----

TEST_F(Charsets, CharacterSplitAcrossReadsIsOneKey)
{
    door.charset = Charset::utf8;
    line.type("\xE2");
    // The box line E2 94 80 arrives one byte at a time, the last at the sixth wait. The read must
    // keep the part it has and go on waiting, so fewer than six waits would mean a key made from
    // half a character.
    line.act_at_waits([](int wait) {
        if (wait == 3) TestLine::current()->type("\x94");
        if (wait == 6) TestLine::current()->type("\x80");
    });
    std::uint8_t c = 0;
    door_read_key(c);
    EXPECT_EQ(c, 0xC4);
    EXPECT_TRUE(door.last_key_remote);
    EXPECT_GE(line.waits, 6);
}

TEST_F(Charsets, BrokenCharacterGivesQuestionMarkThenTheKey)
{
    door.charset = Charset::utf8;
    // The 'z' shows that C3 was cut short and so yields two keys at once; the second has to be
    // kept for the next door_read_key.
    line.type("\xC3z");
    host_push_keys("L");
    std::uint8_t a = 0, b = 0, c = 0;
    door_read_key(a);
    door_read_key(b);
    door_read_key(c);
    EXPECT_EQ(std::string({char(a), char(b), char(c)}), "L?z") << "the local key first, then both of the caller's";
}

TEST_F(Charsets, FilterLetsGlyphsThroughOnlyForAUtf8Caller)
{
    for (Charset cs : {Charset::cp437, Charset::utf8}) {
        door.charset = cs;
        // The same letter é both times, in the caller's own encoding; from a CP437 caller the
        // filter turns 0x82 into '.'.
        line.type(cs == Charset::utf8 ? "\xC3\xA9" : "\x82");
        std::uint8_t k = 0;
        door_read_filtered_key(k);
        EXPECT_EQ(k, cs == Charset::utf8 ? 0x82 : '.');
    }
}

// Fifty-nine accented letters are 118 bytes of UTF-8 and fit the reason's
// 59-character field; the field is repainted over exactly its width.
TEST_F(Charsets, FieldCountsCharactersNotBytes)
{
    door.charset = Charset::utf8;
    door.ansi_enabled = true;
    std::string typed;
    std::string want;
    const char* letters[] = {"\xC3\xA9", "\xC3\xBC", "\xC3\xA0", "\xC3\xB1"};
    const std::uint8_t cp437[] = {0x82, 0x81, 0x85, 0xA4};
    // Sixty letters are typed but only 59 expected: the last, at i = 59, finds the field full. The
    // text read is CP437, one byte a letter, while the echo on the line is UTF-8.
    for (int i = 0; i < 60; ++i) {
        typed += letters[i % 4];
        if (i < 59) want.push_back(static_cast<char>(cp437[i % 4]));
    }
    line.type(typed + "\r");
    Text reason;
    door_read_line(reason, 59, true);
    EXPECT_EQ(reason.view(), want);

    rig::VtScreen screen(25, 80, true);
    screen.feed(line.sent());
    const rig::VtScreen& s = screen;
    EXPECT_EQ(s.row_text(1), as_utf8(want)) << "one row, the 60th letter refused";
    EXPECT_EQ(s.cell(1, 59).fg, rig::pc::white);
    EXPECT_EQ(s.cell(1, 60).code, 0u) << "the field's repaint ends at its width";
}

// ---- the start-up question ----

const std::string question = std::string("\r\x1B[K\xC3\xA9\x1B[6n");
// Six spaces cover the test letter whether it took one cell or two, and the cursor ends in column
// 1.
const std::string erase = "\r      \r";

struct ProbeCase {
    const char* name;
    std::string answer;
    Charset found;
    std::string keys; // read afterwards, in order
};
// The case by its name in test output, not by its bytes.
void PrintTo(const ProbeCase& c, std::ostream* os) { *os << c.name; }

// The question prints the bytes C3 A9 from column 1. A UTF-8 terminal shows one letter and reports
// column 2; a CP437 terminal shows two glyphs and reports column 3. Keys typed before the answer
// are kept and read in the charset found, so C3 A9 ahead of a column 2 answer becomes 0x82.
const ProbeCase probe_cases[] = {
    {"Utf8Terminal", "\x1B[24;2R", Charset::utf8, ""},
    {"Cp437Terminal", "\x1B[24;3R", Charset::cp437, ""},
    {"KeysAroundTheAnswer", "h\xC3\xA9\x1B[24;2Ri\xC3\xBC", Charset::utf8, "h\x82i\x81"},
    {"Cp437KeysKeptAsBytes", "\x82\x1B[24;3R", Charset::cp437, "\x82"},
    {"ArrowKeyTypedMeanwhileIsNoKey", "\x1B[B\x1B[24;3R", Charset::cp437, ""},
};

// DoorTest is already a gtest fixture, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class ProbeTable : public DoorTest, public ::testing::WithParamInterface<ProbeCase> {};

TEST_P(ProbeTable, AnswerDecidesAndIsNeverAKey)
{
    const ProbeCase& c = GetParam();
    door.charset = Charset::ask;
    line.type(c.answer);
    const Charset found = door_detect_charset();
    EXPECT_EQ(found, c.found);
    EXPECT_EQ(line.sent(), question + erase);
    // Detection only returns its finding. It is set here before the keys are drained, so that they
    // are decoded as a call would decode them.
    door.charset = found;
    std::string keys;
    while (door_key_check()) {
        std::uint8_t k = 0;
        door_read_key(k);
        keys.push_back(static_cast<char>(k));
    }
    EXPECT_EQ(keys, c.keys);
    const bool shown = console_dump_text().find("UTF-8 Detected") != std::string::npos;
    EXPECT_EQ(shown, c.found == Charset::utf8);
}

INSTANTIATE_TEST_SUITE_P(Answers, ProbeTable, ::testing::ValuesIn(probe_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Charsets, NoAnswerIsCp437After300ms)
{
    door.charset = Charset::ask;
    const std::int64_t start = host_now_ms();
    EXPECT_EQ(door_detect_charset(), Charset::cp437);
    const std::int64_t waited = host_now_ms() - start;
    // The lower bound shows the full wait was given, the upper one that the wait ends soon after
    // it.
    EXPECT_GE(waited, 300);
    EXPECT_LT(waited, 400);
    EXPECT_EQ(line.sent(), question + erase);
}

TEST_F(Charsets, LocalCallAsksNothing)
{
    door.local_mode = true;
    EXPECT_EQ(door_detect_charset(), Charset::cp437);
    EXPECT_EQ(line.sent(), "");
}

} // namespace
