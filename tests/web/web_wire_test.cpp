// What a browser may send, decoded; the board's JSON made from a door's
// status.
#include <gtest/gtest.h>

#include "web/web_wire.h"

namespace {

// Feeds single browser messages to web_read_browser and board nodes to web_json_board, comparing
// the results with exact expected values. Message rows pair the raw bytes and the text or binary
// flag with the kind they must decode to, and one test body checks the fields that go with that
// kind. The accepted rows share this one secret, so a single constant serves for all of them.
const std::string hex64(64, 'a');

struct WireCase {
    const char* name;
    std::string data;
    bool binary;
    BrowserKind kind;
};

// The binary flag is decisive: "ping" is a command as text but four keystrokes as binary. Keys are
// accepted from 1 to 128 bytes, so the 129-byte row is refused, and so is the empty one. Node
// numbers have bounds too: 0 and 65536 are both bad. "\0H" is built with an explicit length
// because a plain C string would end at its first byte.
const WireCase wire_cases[] = {
    {"DeviceToken", "device " + hex64, false, BrowserKind::device},
    {"PairingSecret", "pair " + hex64, false, BrowserKind::pair},
    {"UpperCaseHex", "device " + std::string(64, 'A'), false, BrowserKind::bad},
    {"ShortSecret", "device " + std::string(63, 'a'), false, BrowserKind::bad},
    {"LongSecret", "device " + std::string(65, 'a'), false, BrowserKind::bad},
    {"SecretWithTrailingSpace", "device " + hex64 + " ", false, BrowserKind::bad},
    {"PageCode", "code 12 " + hex64, false, BrowserKind::code},
    {"PageCodeNoNode", "code " + hex64, false, BrowserKind::bad},
    {"PageCodeNodeZero", "code 0 " + hex64, false, BrowserKind::bad},
    {"PageCodeShort", "code 12 " + std::string(63, 'a'), false, BrowserKind::bad},
    {"PageCodeTwoSpaces", "code 12  " + hex64, false, BrowserKind::bad},
    {"SessionToken", "session " + hex64, false, BrowserKind::session},
    {"SessionWithNode", "session 12 " + hex64, false, BrowserKind::bad},
    {"Attach", "attach 12", false, BrowserKind::attach},
    {"AttachZero", "attach 0", false, BrowserKind::bad},
    {"AttachLeadingZero", "attach 07", false, BrowserKind::bad},
    {"AttachTooBig", "attach 65536", false, BrowserKind::bad},
    {"AttachNoNumber", "attach", false, BrowserKind::bad},
    {"AttachSign", "attach -1", false, BrowserKind::bad},
    {"Detach", "detach", false, BrowserKind::detach},
    {"DetachWithArgument", "detach 1", false, BrowserKind::bad},
    {"Ping", "ping", false, BrowserKind::ping},
    {"Empty", "", false, BrowserKind::bad},
    {"UnknownWord", "hello", false, BrowserKind::bad},
    {"TooLongText", "ping" + std::string(100, ' '), false, BrowserKind::bad},
    {"KeysAsText", "hello", false, BrowserKind::bad},
    {"OneKey", "\r", true, BrowserKind::keys},
    {"ExtendedKey", std::string("\0H", 2), true, BrowserKind::keys},
    {"MostKeys", std::string(128, 'x'), true, BrowserKind::keys},
    {"TooManyKeys", std::string(129, 'x'), true, BrowserKind::bad},
    {"NoKeys", "", true, BrowserKind::bad},
    {"CommandAsBinary", "ping", true, BrowserKind::keys},
};

class BrowserMessages : public testing::TestWithParam<WireCase> {};

TEST_P(BrowserMessages, DecodeToTheirKindOrAreRefused)
{
    const WireCase& c = GetParam();
    const BrowserMessage m = web_read_browser(c.data, c.binary);
    EXPECT_EQ(m.kind, c.kind);
    if (m.kind == BrowserKind::keys) {
        // Keys must come through byte for byte, including the leading NUL of the ExtendedKey row.
        EXPECT_EQ(m.keys, c.data);
    }
    if (m.kind == BrowserKind::device || m.kind == BrowserKind::pair || m.kind == BrowserKind::code ||
        m.kind == BrowserKind::session) {
        EXPECT_EQ(m.secret, hex64);
    }
    if (m.kind == BrowserKind::attach || m.kind == BrowserKind::code) {
        // Each accepted attach or code row names node 12; a new accepted row with another number
        // would need its own expected value.
        EXPECT_EQ(m.node, 12);
    }
}

INSTANTIATE_TEST_SUITE_P(Wire, BrowserMessages, testing::ValuesIn(wire_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(BoardJson, CallerTextsAreShownAsUnicodeAndCannotBreakTheJson)
{
    BoardNode n;
    n.node = 2;
    n.have_status = true;
    n.paging = true;
    n.status.activity = DoorActivity::paging;
    n.status.seconds_left = 42;
    n.status.caller = "Bob \"B\" \\ M";
    // The length is passed explicitly and counts four bytes: 0x01, 0x82, 't' and 0x1b. The second
    // escape ends before the 't' because that is not a hex digit.
    n.status.reason = std::string("\x01\x82t\x1b", 4); // a smiley, e-acute, t, and ESC's glyph
    const std::string json = web_json_board({n}, 3);
    // The comparison is on the whole text, so key order matters and fields left unset, such as
    // pid, must appear as 0. The quotes and the backslash in the caller come out escaped, while
    // the reason's glyphs are expected as the characters themselves, not as JSON escapes.
    EXPECT_EQ(json, "{\"t\":\"board\",\"unread\":3,\"nodes\":[{\"node\":2,\"pid\":0,\"paging\":true,\"activity\":\"paging\","
                    "\"left\":42,\"since\":0,\"caller\":\"Bob \\\"B\\\" \\\\ M\","
                    "\"reason\":\"\u263a\u00e9t\u2190\"}]}");
}

TEST(BoardJson, ADoorNotHeardFromYetHasItsNodeAlone)
{
    BoardNode n;
    n.node = 7;
    n.pid = 99;
    // Nothing from the status may appear, not even as zeros, since have_status was not set. The
    // omitted second argument gives an unread count of 0.
    EXPECT_EQ(web_json_board({n}), "{\"t\":\"board\",\"unread\":0,\"nodes\":[{\"node\":7,\"pid\":99,\"paging\":false}]}");
}

} // namespace
