// The caller's keys with the terminal's sequences and the NUL of CR NUL
// taken out: the pure reader as a table, then on a real line, where a
// sequence's bytes may come in several reads and a lone ESC waits its 50 ms.
#include <ostream>
#include <string>

#include "door/key_sequences.h"
#include "door_fixture.h"

namespace {

using namespace std::string_literals;

struct SequenceCase {
    const char* name;
    std::string from_caller;
    std::string keys; // after the input, nothing more came in time
};
void PrintTo(const SequenceCase& c, std::ostream* os) { *os << c.name; }

const SequenceCase sequence_cases[] = {
    {"ArrowKeys", "\x1B[A\x1B[B\x1B[C\x1B[D", ""},
    {"ArrowKeysInApplicationMode", "\x1BOA\x1BOD", ""},
    {"FunctionKeysEscO", "\x1BOP\x1BOQ\x1BOR\x1BOS", ""},
    {"FunctionKeysWithTilde", "\x1B[11~\x1B[15~\x1B[24~", ""},
    {"HomeEndInsertDelete", "\x1B[H\x1B[F\x1B[2~\x1B[3~", ""},
    {"ModifiedKeys", "\x1B[1;5C\x1BO2P", ""},
    {"CursorReport", "\x1B[24;80R", ""},
    {"TextAroundAnArrow", "ab\x1B[Dc", "abc"},
    {"EscAlone", "\x1B", "\x1B"},
    {"EscThenALetter", "\x1Bq", "\x1Bq"},
    {"EscThenEnter", "\x1B\r", "\x1B\r"},
    {"EscEscThenAnArrow", "\x1B\x1B[A", "\x1B"},
    {"EscBracketAloneIsKeys", "\x1B[", "\x1B["},
    {"SequenceBrokenByAControlByte", "\x1B[12;\rz", "\x1B[12;\rz"},
    {"SequenceLongerThanAnyKeyIsKeys", "\x1B[" + std::string(40, '1') + "A", "\x1B[" + std::string(40, '1') + "A"},
    {"CrNulIsOneEnter", "a\r\0b"s, "a\rb"},
    {"OnlyTheNulRightAfterTheCr", "\r\0\0\r\r\0"s, "\r\0\r\r"s},
    {"NulWithoutCrIsKept", "\0x"s, "\0x"s},
    {"CrLfKeepsTheLf", "\r\n", "\r\n"},
    {"Utf8BytesPass", "\xC3\xA9", "\xC3\xA9"},
};

class SequenceTable : public ::testing::TestWithParam<SequenceCase> {};

TEST_P(SequenceTable, KeysLeftWhenTheInputEnds)
{
    const SequenceCase& c = GetParam();
    KeySequences s;
    std::string keys;
    for (char ch : c.from_caller) key_sequences_feed(s, static_cast<std::uint8_t>(ch), keys);
    key_sequences_time_out(s, keys);
    EXPECT_EQ(keys, c.keys);
    EXPECT_FALSE(key_sequences_holding(s));
}

INSTANTIATE_TEST_SUITE_P(Keys, SequenceTable, ::testing::ValuesIn(sequence_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- on the line ----

using CallerSequences = DoorTest;

std::string later; // bytes that arrive at the door's next wait

void arrive_later(int /*wait*/)
{
    TestLine::current()->type(later);
    later.clear();
}

std::uint8_t read_key()
{
    std::uint8_t c = 0;
    door_read_key(c);
    return c;
}

// An arrow key whose bytes come in two reads is still taken whole: the ESC
// waits for what follows it.
TEST_F(CallerSequences, ArrowSplitAcrossReadsIsNoKey)
{
    line.type("\x1B");
    later = "[Dz";
    line.act_at_waits(arrive_later);
    EXPECT_EQ(read_key(), 'z');
    EXPECT_TRUE(line.unread().empty());
}

// A UTF-8 caller's character and an arrow between its bytes' reads: the
// character is one CP437 key, the arrow none.
TEST_F(CallerSequences, Utf8CallersArrowIsNoKey)
{
    door.charset = Charset::utf8;
    line.type("\xC3\xA9\x1B[D\xC3");
    EXPECT_EQ(read_key(), 0x82);
    later = "\xBC";
    line.act_at_waits(arrive_later);
    EXPECT_EQ(read_key(), 0x81);
    EXPECT_FALSE(door_key_check());
}

// A lone ESC is the ESC key once nothing has followed it in time, and the
// key after it is read as usual.
TEST_F(CallerSequences, LoneEscIsTheEscKey)
{
    line.type("\x1B");
    EXPECT_EQ(read_key(), 27);
    EXPECT_FALSE(door_key_check());
    line.type("x");
    EXPECT_EQ(read_key(), 'x');
}

// A sysop's key already queued ends every host wait at once: the wait for
// what follows the caller's ESC must still block, not look at the line
// over and over. The sysop's key comes first, the ESC after it.
TEST_F(CallerSequences, EscWaitWithASysopKeyQueuedDoesNotSpin)
{
    host_push_keys("l");
    line.type("\x1B");
    EXPECT_EQ(read_key(), 'l');
    EXPECT_EQ(read_key(), 27);
    EXPECT_LT(line.waits, 10) << "the line was looked at while nothing could come";
}

// The key check of a display finds no key in the NUL an Enter left behind
// (its key read would otherwise wait for, and use up, the next key).
TEST_F(CallerSequences, NulAfterEnterIsNoKeyForTheKeyCheck)
{
    line.type("\r"s);
    EXPECT_EQ(read_key(), '\r');
    line.type("\0"s);
    EXPECT_FALSE(door_key_check());
    EXPECT_TRUE(line.unread().empty());
    line.type("k");
    EXPECT_TRUE(door_key_check());
    EXPECT_EQ(read_key(), 'k');
}

// The answers of the start-up probes are read before the caller's kept
// keys: an arrow typed while CHARSET AUTO listened is no key either.
TEST_F(CallerSequences, ArrowKeptFromAProbeIsNoKey)
{
    door_detail::keep_caller_bytes("a\x1B[Bb", Charset::cp437);
    EXPECT_EQ(read_key(), 'a');
    EXPECT_EQ(read_key(), 'b');
    EXPECT_FALSE(door_key_check());
}

} // namespace
