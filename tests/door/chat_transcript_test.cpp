// The chat transcript's rows: Enter and the word wrap end them, backspaces
// are applied, a change of typist splits them, CP437 comes out as UTF-8.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "door/chat_transcript.h"

namespace {

// Types keys into a ChatTranscript under two typists and compares the rows it gives, as event
// text, with a table. The run function passes each key on with its typist and collects the rows as
// they end, then calls finish for the row still being typed.
constexpr Typist C = Typist::caller;
constexpr Typist S = Typist::sysop;

struct TranscriptCase {
    const char* name;
    std::vector<std::pair<Typist, std::string>> keys;
    std::vector<std::string> lines; // with what finish() gives last
};

std::vector<std::string> run(const TranscriptCase& c)
{
    // Each case gets a new transcript, so no unfinished row carries over.
    ChatTranscript t;
    std::vector<std::string> out;
    auto take = [&](const std::vector<TranscriptLine>& lines) {
        for (const TranscriptLine& l : lines) out.push_back(transcript_event(l));
    };
    for (const auto& [who, keys] : c.keys)
        for (char k : keys) take(t.key(static_cast<std::uint8_t>(k), who));
    // Has to come after the last key: in the wrap cases the final word has no Enter behind it and
    // comes out here.
    take(t.finish());
    return out;
}

TEST(ChatTranscript, RowsAsTheChatShowsThem)
{
    const std::string x70(70, 'x');
    // Both 0x08 and 0x7F erase one character. Trailing spaces are dropped, and a row left with
    // nothing or just spaces gives no line. Without a space to break at, 80 letters split into 75
    // and 5.
    const TranscriptCase cases[] = {
        {"enter", {{C, "hello\rsecond\r"}}, {"caller: hello", "caller: second"}},
        {"backspaces", {{C, "Hellp\bo world!\x7f\r"}}, {"caller: Hello world"}},
        {"backspace at the row's start", {{S, "\b\bok\r"}}, {"sysop: ok"}},
        {"erased and empty rows", {{C, "ab\b\b\r\r   \r"}}, {}},
        {"typists in turns", {{C, "Hello "}, {S, "Hi"}, {C, " there\r"}},
         {"caller: Hello", "sysop: Hi", "caller: there"}},
        {"the other's space joins", {{C, "good"}, {S, " "}, {C, "day\r"}}, {"caller: good day"}},
        {"the other's backspace", {{C, "typo"}, {S, "\b"}, {C, "e\r"}}, {"caller: type"}},
        {"the row being typed at the end", {{S, "done\r"}, {C, "bye"}}, {"sysop: done", "caller: bye"}},
        {"ESC, BEL and LF leave the row", {{C, "a\x07\n\x1b"}, {C, "b"}}, {"caller: ab"}},
        {"CP437 as UTF-8", {{C, "\x82t\x82 \xC4\xC4 \x9B\r"}}, {"caller: \xC3\xA9t\xC3\xA9 \xE2\x94\x80\xE2\x94\x80 \xC2\xA2"}},
        // 70 x, a space, and the word that passes column 75 goes down whole.
        {"wrap carries the word", {{C, x70 + " abcdef\r"}}, {"caller: " + x70, "caller: abcdef"}},
        {"wrap carries the other's word", {{C, x70 + " "}, {S, "abcdef"}}, {"caller: " + x70, "sysop: abcdef"}},
        {"wrap without a space", {{S, std::string(80, 'z')}}, {"sysop: " + std::string(75, 'z'), "sysop: zzzzz"}},
    };
    for (const TranscriptCase& c : cases) EXPECT_EQ(run(c), c.lines) << c.name;
}

} // namespace
