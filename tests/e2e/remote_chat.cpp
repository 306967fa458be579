// The sysop page and the live chat with a remote caller on a pty: the
// typists' colours on both screens and on the wire, ESC from either side,
// Enter, word wrap with the carried word, BS, the caller's keys typed while
// the console beeps, and hang-ups at the reason, the beeps and the chat.
#include "remote_rig.h"

#include <termios.h>

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "host/cp437.h"

namespace {

constexpr const char* clock_text = "1996-01-01 12:03:00";
// The page-log line of the example DOOR.SYS caller (Ann Lee) at that time.
const std::string log_line = "1/1/1996 12:3 ANN LEE Need help\r\n";
const std::string chat_header = "You are in live chat...\r\n";
constexpr const char* carrier_message = "Carrier Dropped, returning to BBS.";

// The typists' colours as the caller's line gets them. The chat header is
// light red (bright), so both changes are bright to bright: the base colour
// alone.
const std::string sysop_sgr = "\x1B[34m";
const std::string caller_sgr = "\x1B[33m";

struct RemoteChat {
    rig::TempDir dir;
    std::unique_ptr<rig::DoorProcess> door;

    // A remote ANSI caller (the example DOOR.SYS) on a pty through the FOSSIL
    // back end, the sysop at a terminal. Fast waits unless the beeps must last.
    bool start(bool fast = true, std::vector<std::string> args = {})
    {
        remote::write_setup(dir, remote::Conn::pty, "");
        rig::DoorOptions o = rig::door_in(dir);
        o.args = std::move(args);
        o.line = rig::Line::pty;
        o.env = {{"CORVCHAT_CLOCK", clock_text}, {"CORVCHAT_SCREEN_DUMP", dir.path("screen.txt")}};
        if (fast) o.env.emplace_back("CORVCHAT_FAST", "1");
        door = std::make_unique<rig::DoorProcess>(o);
        return door->started();
    }

    rig::Endpoint& caller() { return door->caller(); }
    std::size_t mark() { return caller().bytes.size(); }

    // Waits until the caller has received text after mark.
    bool caller_gets(std::string_view text, std::size_t from = 0)
    {
        return door->wait_until([&] { return caller().since(from).find(text) != std::string::npos; },
                                rig::deadline_ms(), "\"" + std::string(text) + "\" in the caller's new bytes");
    }

    // Past the credits, the reason typed by the caller and echoed (no Enter).
    bool type_reason(std::string_view reason)
    {
        if (!caller_gets("[ENTER] to continue")) return false;
        std::size_t at = mark();
        door->caller_write("\r");
        if (!caller_gets("Enter a reason to chat :", at)) return false;
        at = mark();
        door->caller_write(reason);
        return caller_gets(reason, at);
    }

    // The sysop's Enter ends the caller's reason and the answering key comes
    // in the same burst, so it is waiting when the first beep ends (the
    // beeps pass in no time). Returns where the chat's own bytes start, or
    // npos.
    std::size_t answer(std::string_view key)
    {
        std::size_t at = mark();
        door->term_write(std::string("\r") + std::string(key));
        if (!caller_gets(chat_header, at)) return std::string::npos;
        return caller().bytes.find(chat_header, at) + chat_header.size();
    }

    // Types keys on one side and waits until the caller has received echo
    // (after from; by default after what came before the keys).
    bool type(bool by_caller, std::string_view keys, std::string_view echo, std::size_t from = std::string::npos)
    {
        std::size_t at = from == std::string::npos ? mark() : from;
        if (by_caller)
            door->caller_write(keys);
        else
            door->term_write(keys);
        return caller_gets(echo, at);
    }

    rig::ScreenDump local_screen() const { return rig::read_screen_dump(dir.path("screen.txt")); }
};

bool line_cooked(int fd)
{
    termios t {};
    return tcgetattr(fd, &t) == 0 && (t.c_lflag & ICANON) && (t.c_lflag & ECHO);
}

// A row of the chat: its text and whose colour each character shows in
// ('s' the sysop's light blue, 'c' the caller's yellow).
struct ChatRow {
    std::string text;
    std::string typist;
};

int typist_colour(char t) { return t == 'c' ? rig::pc::yellow : rig::pc::light_blue; }

// The first row at or below from where rows stand one under the other,
// exactly; 0 when they do not.
template <class Screen>
int rows_at(const Screen& s, int last_row, const std::vector<std::string>& rows, int from = 1)
{
    for (int r = from; r + static_cast<int>(rows.size()) - 1 <= last_row; ++r) {
        bool all = true;
        for (std::size_t i = 0; all && i < rows.size(); ++i)
            all = s.row_text(r + static_cast<int>(i)) == rows[i];
        if (all) return r;
    }
    return 0;
}

// The screen dump read like a terminal screen.
struct DumpRows {
    const rig::ScreenDump& d;
    std::string row_text(int r) const { return d.row(r); }
};

// Bytes with the control characters made visible, for failure messages.
std::string shown(std::string_view bytes)
{
    std::string out;
    for (char ch : bytes) {
        auto b = static_cast<unsigned char>(ch);
        if (b < 32 || b >= 127) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", b);
            out += hex;
        } else {
            out += ch;
        }
    }
    return out;
}

enum class Ender { caller, sysop };

class Conversation : public ::testing::TestWithParam<Ender> {};

const char* ender_name(Ender e) { return e == Ender::caller ? "Caller" : "Sysop"; }
void PrintTo(Ender e, std::ostream* os) { *os << ender_name(e); }

// The sysop answers with a key, then the two take turns; ESC from either
// side ends the chat with the line left to the BBS.
TEST_P(Conversation, OneColourChangePerTypistOnBothScreens)
{
    RIG_REQUIRE_PTY();
    const bool caller_ends = GetParam() == Ender::caller;
    RemoteChat chat;
    ASSERT_TRUE(chat.start()) << chat.door->start_error();
    ASSERT_TRUE(chat.type_reason("Need help")) << chat.caller().bytes;
    std::size_t start = chat.answer("H");
    ASSERT_NE(start, std::string::npos) << chat.caller().bytes;

    struct Turn {
        bool caller;
        std::string keys;
        std::string echo; // what the caller receives for it
    };
    const std::vector<Turn> turns = {
        {true, "ab\r", caller_sgr + "ab\r\n"},
        {false, "cd\r", sysop_sgr + "cd\r\n"},
        {true, "e", caller_sgr + "e"},
        {caller_ends, "\x1B", caller_ends ? std::string("\x1B") : sysop_sgr + "\x1B"},
    };
    // The answering key shows in the sysop's colour, which the header left set.
    std::string expected = sysop_sgr + "H";
    ASSERT_TRUE(chat.caller_gets(expected, start)) << chat.caller().since(start);
    for (const Turn& t : turns) {
        expected += t.echo;
        ASSERT_TRUE(chat.type(t.caller, t.keys, expected, start))
            << "after " << shown(t.keys) << ": " << shown(chat.caller().since(start));
    }
    ASSERT_TRUE(chat.door->wait_exit(rig::deadline_ms())) << "ESC ends the chat and the door";
    EXPECT_EQ(chat.door->exit_code(), 0) << chat.door->stderr_text();
    EXPECT_EQ(shown(chat.caller().since(start).substr(0, expected.size())), shown(expected))
        << "nothing else in between";
    EXPECT_TRUE(line_cooked(chat.caller().read_fd)) << "the line is handed back to the BBS in its settings";

    const std::vector<ChatRow> rows = {{"Hab", "scc"}, {"cd", "ss"}, {"e", "c"}};
    const rig::VtScreen& remote_screen = chat.caller().screen;
    rig::ScreenDump local = chat.local_screen();
    ASSERT_TRUE(local.ok);
    EXPECT_EQ(chat.caller().bytes.find("ESC = Exit"), std::string::npos) << "for the sysop only";
    EXPECT_EQ(local.count("ESC = Exit"), 1) << local.text();

    int remote_top = remote_screen.find_row("You are in live chat...");
    int local_top = local.find_row("You are in live chat...");
    ASSERT_GT(remote_top, 0) << remote_screen.text();
    ASSERT_GT(local_top, 0) << local.text();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const ChatRow& row = rows[i];
        int rr = remote_top + 1 + static_cast<int>(i);
        int lr = local_top + 1 + static_cast<int>(i);
        EXPECT_EQ(remote_screen.row_text(rr), row.text) << remote_screen.text();
        // The local console shows the echoed ESC as its glyph.
        std::string local_text = i + 1 == rows.size() ? row.text + cp437_to_utf8(0x1B) : row.text;
        EXPECT_EQ(local.row(lr), local_text) << local.text();
        for (std::size_t k = 0; k < row.text.size(); ++k) {
            int col = static_cast<int>(k) + 1;
            int want = typist_colour(row.typist[k]);
            EXPECT_EQ(remote_screen.cell(rr, col).fg, want) << "caller's screen, row " << row.text << " col " << col;
            EXPECT_EQ(local.fore(lr, col), want) << "local screen, row " << row.text << " col " << col;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(EscFromEitherSide, Conversation, ::testing::Values(Ender::caller, Ender::sysop),
                         [](const auto& info) { return std::string(ender_name(info.param)); });

// Lines the caller types, each ended by Enter, and the two rows each leaves
// on both screens. In this order, a line with a space is followed by one
// without: a wrap point that Enter did not forget would take the second
// line back to that column.
struct WrapCase {
    const char* name;
    std::string keys;
    std::vector<std::string> rows;
};

std::string hellos(int n)
{
    std::string s;
    for (int i = 0; i < n; ++i) s += "Hello ";
    return s;
}

const WrapCase wrap_cases[] = {
    // DEL, as today's terminals send for Backspace, is BS.
    {"Delete", "mnx\x7Fo pq", {"mno pq"}},
    // BS takes the character off the screen; no wrap here.
    {"BackSpace", "abx\bc de", {"abc de"}},
    // No space on the line: it breaks at column 76.
    {"NoSpace", std::string(75, 'y') + "zz", {std::string(75, 'y'), "zz"}},
    // A space as the 75th character just starts the next line.
    {"SpaceAt75", std::string(74, 'x') + " next", {std::string(74, 'x'), "next"}},
    // The word after the last space moves to the next line, without the
    // character that BS removed from it.
    {"CarriedWord", hellos(12) + "wq\bra" + "pping", {hellos(12).substr(0, 71), "wrapping"}},
};

// The chat answered with Enter (its first key starts a new line), then each
// wrap case typed by the caller, waited for on the caller's screen.
void type_wrap_cases(RemoteChat& chat, std::vector<std::string> args = {})
{
    ASSERT_TRUE(chat.start(true, std::move(args))) << chat.door->start_error();
    ASSERT_TRUE(chat.type_reason("Need help")) << chat.caller().bytes;
    std::size_t start = chat.answer("\r");
    ASSERT_NE(start, std::string::npos) << chat.caller().bytes;
    ASSERT_TRUE(chat.caller_gets(sysop_sgr + "\r\n", start)) << chat.caller().since(start);

    const rig::VtScreen& screen = chat.caller().screen;
    for (const WrapCase& c : wrap_cases) {
        std::size_t at = chat.mark();
        chat.door->caller_write(c.keys + "\r");
        // Done when the caller's screen holds the rows and the Enter put the
        // cursor at the start of the row below them.
        bool shown = chat.door->wait_until(
            [&] {
                int r = rows_at(screen, screen.rows(), c.rows);
                return r > 0 && screen.cursor_row() == r + static_cast<int>(c.rows.size()) &&
                       screen.cursor_col() == 1;
            },
            rig::deadline_ms());
        EXPECT_TRUE(shown) << c.name << ":\n" << screen.text() << "\nbytes: " << chat.caller().since(at);
    }
}

TEST(RemoteChatWrap, CallersLinesWrapAlikeOnBothScreens)
{
    RIG_REQUIRE_PTY();
    RemoteChat chat;
    type_wrap_cases(chat);
    if (HasFatalFailure()) return;
    const rig::VtScreen& screen = chat.caller().screen;
    chat.door->term_write("\x1B");
    ASSERT_TRUE(chat.door->wait_exit(rig::deadline_ms()));
    EXPECT_EQ(chat.door->exit_code(), 0) << chat.door->stderr_text();

    // The caller's keys are yellow on both screens, the carried word too.
    rig::ScreenDump local = chat.local_screen();
    ASSERT_TRUE(local.ok);
    int local_from = local.find_row("You are in live chat...");
    ASSERT_GT(local_from, 0) << local.text();
    for (const WrapCase& c : wrap_cases) {
        int lr = rows_at(DumpRows {local}, static_cast<int>(local.rows.size()), c.rows, local_from);
        int rr = rows_at(screen, screen.rows(), c.rows);
        ASSERT_GT(lr, 0) << c.name << ":\n" << local.text();
        ASSERT_GT(rr, 0) << c.name << ":\n" << screen.text();
        for (std::size_t i = 0; i < c.rows.size(); ++i)
            for (std::size_t k = 0; k < c.rows[i].size(); ++k) {
                if (c.rows[i][k] == ' ') continue;
                int col = static_cast<int>(k) + 1;
                EXPECT_EQ(local.fore(lr + static_cast<int>(i), col), rig::pc::yellow)
                    << c.name << " local row " << i << " col " << col;
                EXPECT_EQ(screen.cell(rr + static_cast<int>(i), col).fg, rig::pc::yellow)
                    << c.name << " caller's row " << i << " col " << col;
            }
        local_from = lr + static_cast<int>(c.rows.size());
    }
}

// DEL from the caller erases in the reason as BS does, on the caller's
// screen and on the sysop's (read at the hang-up, before anything clears it).
TEST(RemotePage, DelErasesInTheReasonOnBothScreens)
{
    RIG_REQUIRE_PTY();
    RemoteChat chat;
    ASSERT_TRUE(chat.start()) << chat.door->start_error();
    ASSERT_TRUE(chat.type_reason("Need hx")) << chat.caller().bytes;
    ASSERT_TRUE(chat.type(true, "\x7F\x7Fhelp", "\b \b\b \bhelp")) << shown(chat.caller().bytes);
    const rig::VtScreen& screen = chat.caller().screen;
    int prompt = screen.find_row("Enter a reason to chat :");
    ASSERT_GT(prompt, 0) << screen.text();
    EXPECT_EQ(screen.row_text(prompt + 1), "Need help") << screen.text();

    chat.door->hang_up();
    ASSERT_TRUE(chat.door->wait_exit(rig::deadline_ms()));
    rig::ScreenDump local = chat.local_screen();
    ASSERT_TRUE(local.ok);
    int local_prompt = local.find_row("Enter a reason to chat :");
    ASSERT_GT(local_prompt, 0) << local.text();
    EXPECT_EQ(local.row(local_prompt + 1), "Need help") << local.text();
}

// With the local screen off (/V) the console cursor moves right for BS and
// CR as well; the caller's lines must still break where they do with it on.
TEST(RemoteChatWrap, ScreenOffWrapsWhereTheScreenOnDoes)
{
    RIG_REQUIRE_PTY();
    RemoteChat on, off;
    type_wrap_cases(on);
    if (HasFatalFailure()) return;
    type_wrap_cases(off, {"/V"});
    if (HasFatalFailure()) return;
    const rig::VtScreen& with = on.caller().screen;
    const rig::VtScreen& without = off.caller().screen;
    int top_with = with.find_row("You are in live chat...");
    int top_without = without.find_row("You are in live chat...");
    ASSERT_GT(top_with, 0) << with.text();
    ASSERT_EQ(top_without, top_with) << without.text();
    for (int r = top_with; r <= with.rows(); ++r)
        EXPECT_EQ(without.row_text(r), with.row_text(r)) << "row " << r << ", /V:\n" << without.text();

    for (RemoteChat* chat : {&on, &off}) {
        chat->door->term_write("\x1B");
        ASSERT_TRUE(chat->door->wait_exit(rig::deadline_ms()));
        EXPECT_EQ(chat->door->exit_code(), 0) << chat->door->stderr_text();
    }
    rig::ScreenDump local = off.local_screen();
    ASSERT_TRUE(local.ok);
    EXPECT_EQ(local.count("Local screen mode turned off."), 1) << local.text();
}

// Only the sysop's keyboard is looked at while the console beeps: what the
// caller types meanwhile waits on the line and the chat reads it after the
// sysop's answering key, in order. Real waits, so the beeps last.
TEST(RemotePage, CallersKeysTypedDuringTheBeepsReachTheChat)
{
    RIG_REQUIRE_PTY();
    RemoteChat chat;
    ASSERT_TRUE(chat.start(false)) << chat.door->start_error();
    ASSERT_TRUE(chat.type_reason("Need help")) << chat.caller().bytes;
    std::size_t at = chat.mark();
    chat.door->caller_write("\r");
    ASSERT_TRUE(chat.caller_gets("! ", at)) << chat.caller().since(at);
    chat.door->caller_write("xyz");
    chat.door->term_write("H");
    ASSERT_TRUE(chat.caller_gets(chat_header, at)) << chat.caller().since(at);
    std::size_t start = chat.caller().bytes.find(chat_header, at) + chat_header.size();
    const std::string expected = sysop_sgr + "H" + caller_sgr + "xyz";
    EXPECT_TRUE(chat.caller_gets(expected, start)) << shown(chat.caller().since(start));
    EXPECT_EQ(shown(chat.caller().since(start).substr(0, expected.size())), shown(expected));
    EXPECT_EQ(chat.dir.read("page.log"), log_line);

    chat.door->caller_write("\x1B");
    ASSERT_TRUE(chat.door->wait_exit(rig::deadline_ms()));
    EXPECT_EQ(chat.door->exit_code(), 0) << chat.door->stderr_text();
    rig::ScreenDump local = chat.local_screen();
    int header = local.find_row("You are in live chat...");
    ASSERT_GT(header, 0) << local.text();
    EXPECT_EQ(local.row(header + 1).substr(0, 4), "Hxyz") << local.text();
}

// Every beep of a page nobody answers rings the sysop's terminal, once a
// cycle: the bell goes out with the cycle's mark drawn there.
TEST(RemotePage, EachBeepRingsTheSysopsTerminal)
{
    RIG_REQUIRE_PTY();
    RemoteChat chat;
    ASSERT_TRUE(chat.start()) << chat.door->start_error();
    ASSERT_TRUE(chat.type_reason("Need help")) << chat.caller().bytes;
    const std::size_t at = chat.mark();
    chat.door->caller_write("\r");
    ASSERT_TRUE(chat.caller_gets("or L to leave the sysop a note", at)) << chat.caller().since(at);
    EXPECT_TRUE(chat.door->wait_until([&] { return chat.door->term().screen.bells() >= 9; }, rig::deadline_ms(),
                                      "nine bells on the sysop's terminal"));
    EXPECT_EQ(chat.door->term().screen.bells(), 9);
    EXPECT_EQ(rig::count_of(chat.caller().since(at), "! "), 9);
}

// A caller's cursor and function keys come as sequences (ESC [ D, ESC O P):
// taken whole, they leave nothing in the reason, and page.log gets the text.
TEST(RemotePage, ArrowKeysInTheReasonLeaveNothing)
{
    RIG_REQUIRE_PTY();
    RemoteChat chat;
    ASSERT_TRUE(chat.start()) << chat.door->start_error();
    ASSERT_TRUE(chat.type_reason("Need")) << chat.caller().bytes;
    ASSERT_TRUE(chat.type(true, " \x1B[D\x1B[A\x1BOP\x1B[11~help", " help")) << shown(chat.caller().bytes);
    std::size_t start = chat.answer("H");
    ASSERT_NE(start, std::string::npos) << shown(chat.caller().bytes);
    chat.door->term_write("\x1B");
    ASSERT_TRUE(chat.door->wait_exit(rig::deadline_ms()));
    EXPECT_EQ(chat.dir.read("page.log"), log_line);
}

// In the chat an arrow's ESC ends nothing and nothing of the sequence shows
// on either screen; an ESC with a letter right behind it is still the ESC
// key, and ends the chat.
TEST(RemoteChatKeys, ArrowAndFunctionKeysNeitherEndNorShow)
{
    RIG_REQUIRE_PTY();
    RemoteChat chat;
    ASSERT_TRUE(chat.start()) << chat.door->start_error();
    ASSERT_TRUE(chat.type_reason("Need help")) << chat.caller().bytes;
    std::size_t start = chat.answer("H");
    ASSERT_NE(start, std::string::npos) << shown(chat.caller().bytes);
    const std::string expected = sysop_sgr + "H" + caller_sgr + "abc";
    ASSERT_TRUE(chat.type(true, "a\x1B[Db\x1BOP\x1B[1;5Cc", expected, start)) << shown(chat.caller().since(start));
    chat.door->caller_write("\x1Bq");
    ASSERT_TRUE(chat.door->wait_exit(rig::deadline_ms())) << "ESC then a letter ends the chat";
    EXPECT_EQ(chat.door->exit_code(), 0) << chat.door->stderr_text();
    EXPECT_EQ(shown(chat.caller().since(start).substr(0, expected.size() + 1)), shown(expected + "\x1B"));
    rig::ScreenDump local = chat.local_screen();
    ASSERT_TRUE(local.ok);
    int header = local.find_row("You are in live chat...");
    ASSERT_GT(header, 0) << local.text();
    EXPECT_EQ(local.row(header + 1), "Habc" + cp437_to_utf8(0x1B)) << local.text();
}

// Telnet clients end a line with CR NUL and BBS relays pass the NUL on:
// with TELNET off it is still part of the Enter. Taken as a key, it made the
// page screen wait for one more key, which was used up there.
TEST(RemotePage, CrNulIsOneEnterWithTelnetOff)
{
    RIG_REQUIRE_PTY();
    RemoteChat chat;
    ASSERT_TRUE(chat.start()) << chat.door->start_error();
    ASSERT_TRUE(chat.caller_gets("[ENTER] to continue")) << shown(chat.caller().bytes);
    std::size_t at = chat.mark();
    chat.door->caller_write(std::string("\r\0", 2));
    ASSERT_TRUE(chat.caller_gets("Enter a reason to chat :", at)) << shown(chat.caller().since(at));
    ASSERT_TRUE(chat.type(true, "Need help", "Need help")) << shown(chat.caller().bytes);
    std::size_t start = chat.answer("H");
    ASSERT_NE(start, std::string::npos) << shown(chat.caller().bytes);
    chat.door->term_write("\x1B");
    ASSERT_TRUE(chat.door->wait_exit(rig::deadline_ms()));
    EXPECT_EQ(chat.dir.read("page.log"), log_line);
}

enum class Phase { reason, beeps, chat };

struct HangUpCase {
    const char* name;
    Phase at;
    bool logged; // page.log holds the page's line (else there is none)
};

class HangUpInPage : public ::testing::TestWithParam<HangUpCase> {};

void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }

TEST_P(HangUpInPage, EndsWithTheCarrierMessageAndAWholeLogLine)
{
    RIG_REQUIRE_PTY();
    const HangUpCase& h = GetParam();
    RemoteChat chat;
    ASSERT_TRUE(chat.start(h.at != Phase::beeps)) << chat.door->start_error();
    ASSERT_TRUE(chat.type_reason(h.at == Phase::reason ? "Need he" : "Need help")) << chat.caller().bytes;
    std::size_t at = chat.mark();
    switch (h.at) {
    case Phase::reason: break;
    case Phase::beeps:
        chat.door->caller_write("\r");
        ASSERT_TRUE(chat.caller_gets("! ", at)) << chat.caller().since(at);
        break;
    case Phase::chat: {
        std::size_t start = chat.answer("H");
        ASSERT_NE(start, std::string::npos) << chat.caller().bytes;
        ASSERT_TRUE(chat.type(true, "hi", caller_sgr + "hi")) << chat.caller().since(start);
        break;
    }
    }
    chat.door->hang_up();
    ASSERT_TRUE(chat.door->wait_exit(rig::deadline_ms()));
    EXPECT_EQ(chat.door->exit_code(), 0) << chat.door->stderr_text();
    rig::ScreenDump local = chat.local_screen();
    ASSERT_TRUE(local.ok) << "the exit chain ran";
    EXPECT_EQ(local.count(carrier_message), 1) << local.text();
    if (h.at == Phase::beeps) {
        EXPECT_LT(local.count("! "), 9) << "ended during the beeps:\n" << local.text();
        EXPECT_EQ(local.count("You are in live chat..."), 0);
    }
    if (h.logged) {
        EXPECT_EQ(chat.dir.read("page.log"), log_line);
    } else {
        EXPECT_FALSE(chat.dir.exists("page.log")) << chat.dir.read("page.log");
    }
}

INSTANTIATE_TEST_SUITE_P(Phases, HangUpInPage,
                         ::testing::Values(HangUpCase {"WhileTheReasonIsTyped", Phase::reason, false},
                                           HangUpCase {"DuringTheBeeps", Phase::beeps, true},
                                           HangUpCase {"DuringTheChat", Phase::chat, true}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
