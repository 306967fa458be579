// The telnet filter: negotiation answered, IAC out of the data, 0xFF
// doubled on output, NVT line ends from a client outside binary mode.
#include <gtest/gtest.h>

#include "host/telnet_line.h"

namespace {

// Feeds hand-built byte strings through the telnet filter and compares three results: the data for
// the door, the reply for the caller, and the bytes to send out. The filter's functions take no
// session argument, so its state is shared by the whole process; Session starts it on construction
// and stops it on destruction, which gives each case a fresh parser. The last test runs with the
// session stopped, where bytes must come through untouched.
constexpr char IAC = '\xFF', DO = '\xFD', DONT = '\xFE', WILL = '\xFB', WONT = '\xFC', SB = '\xFA',
               SE = '\xF0';
constexpr char BINARY = 0, ECHO_ = 1, SGA = 3, TTYPE = 24, NAWS = 31, COMPRESS2 = 86;

// Built from a list, not a C string, because BINARY is 0 and a literal would end at that byte.
std::string s(std::initializer_list<char> bytes) { return std::string(bytes); }

struct Session {
    std::string opening;
    Session() { telnet_line_start(opening); }
    ~Session() { telnet_line_stop(); }
    // Data and reply for bytes from the caller, fed in the given pieces.
    std::pair<std::string, std::string> feed(std::initializer_list<std::string> pieces)
    {
        std::string data, reply;
        // Both strings are appended to across pieces, so a sequence cut between two pieces must be
        // remembered by the filter itself.
        for (const std::string& p : pieces)
            telnet_line_receive(reinterpret_cast<const std::uint8_t*>(p.data()), p.size(), data, reply);
        return {data, reply};
    }
};

TEST(Telnet, OpeningAsksForBinaryBothWaysSgaAndEcho)
{
    Session t;
    EXPECT_EQ(t.opening, s({IAC, WILL, BINARY, IAC, DO, BINARY, IAC, WILL, SGA, IAC, DO, SGA, IAC, WILL, ECHO_}));
}

TEST(Telnet, InputCases)
{
    const struct {
        const char* what;
        std::string in;
        std::string data;
        std::string reply;
    } cases[] = {
        {"plain bytes pass", "hello", "hello", ""},
        {"IAC IAC is one 0xFF", s({'a', IAC, IAC, 'b'}), s({'a', IAC, 'b'}), ""},
        {"CP437 passes", "\xC4\xB3\xDB", "\xC4\xB3\xDB", ""},
        {"acks of our requests need no answer", s({IAC, DO, BINARY, IAC, WILL, BINARY, IAC, DO, SGA, 'x'}), "x", ""},
        {"unknown options are refused", s({IAC, DO, TTYPE, IAC, WILL, NAWS}), "", s({IAC, WONT, TTYPE, IAC, DONT, NAWS})},
        {"subnegotiation is taken out", s({'a', IAC, SB, NAWS, 0, 80, 0, 24, IAC, SE, 'b'}), "ab", ""},
        {"an escaped 0xFF inside one too", s({IAC, SB, TTYPE, IAC, IAC, 'x', IAC, SE, 'b'}), "b", ""},
        {"an unasked-for COMPRESS2 starts no inflating", s({IAC, SB, COMPRESS2, IAC, SE, 'a', 'b', 'c'}), "abc", ""},
        {"a command ends an unended one", s({IAC, SB, TTYPE, 'x', IAC, DO, TTYPE, 'b'}), "b", s({IAC, WONT, TTYPE})},
        {"CR NUL is one Enter", s({'a', '\r', '\0', 'b'}), "a\rb", ""},
        {"CR LF is one Enter", "a\r\nb", "a\rb", ""},
        {"a lone LF stays", "a\nb", "a\nb", ""},
        {"CR CR gives two", "\r\r\n", "\r\r", ""},
    };
    for (const auto& c : cases) {
        // A new session per case: a CR or an open subnegotiation left by one case would change how
        // the next one starts.
        Session t;
        auto [data, reply] = t.feed({c.in});
        EXPECT_EQ(data, c.data) << c.what;
        EXPECT_EQ(reply, c.reply) << c.what;
    }
}

TEST(Telnet, SequencesSplitAcrossReads)
{
    Session t;
    // The cuts fall after CR, between the two IACs of a doubled 0xFF, after each byte of DO TTYPE,
    // and inside a subnegotiation. The NUL arriving alone must still be dropped as the tail of the
    // CR before it.
    auto [data, reply] = t.feed({"a\r", std::string(1, '\0'), "b", s({IAC}), s({IAC, 'c', IAC}), s({DO}), s({TTYPE}),
                                 s({IAC}), s({SB}), s({COMPRESS2, IAC}), s({SE, 'd'})});
    EXPECT_EQ(data, s({'a', '\r', 'b', IAC, 'c', 'd'}));
    EXPECT_EQ(reply, s({IAC, WONT, TTYPE}));
}

TEST(Telnet, ClientInBinaryModeSendsCrLfAsTwoKeys)
{
    Session t;
    // WILL BINARY has to come first: outside binary mode the same "a\r\nb" gives "a\rb", as in
    // InputCases.
    auto [data, reply] = t.feed({s({IAC, WILL, BINARY}), "a\r\nb"});
    EXPECT_TRUE(telnet_line_caller_binary());
    EXPECT_EQ(data, "a\r\nb");
}

TEST(Telnet, OutputDoublesOnly0xFF)
{
    Session t;
    std::string out;
    const std::string door = s({'x', IAC, '\xC4', '\r', '\n', IAC});
    telnet_line_send(reinterpret_cast<const std::uint8_t*>(door.data()), door.size(), out);
    EXPECT_EQ(out, s({'x', IAC, IAC, '\xC4', '\r', '\n', IAC, IAC}));
}

TEST(Telnet, WithoutASessionBytesPassBothWaysUnchanged)
{
    telnet_line_stop();
    std::string data, reply, out;
    // Each pair here would change in a session: IAC IAC would shrink to one byte on input, CR NUL
    // would lose its NUL, and output would double each IAC.
    const std::string bytes = s({IAC, IAC, '\r', '\0', IAC});
    telnet_line_receive(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), data, reply);
    telnet_line_send(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), out);
    EXPECT_EQ(data, bytes);
    EXPECT_EQ(out, bytes);
    EXPECT_EQ(reply, "");
}

} // namespace
