// The caller terminal's character set over a real pty: a UTF-8 caller
// (/U) sees the credits, a generated ANSI/CP437 screen and the chat exactly
// as a CP437 caller does, cell for cell; a UTF-8 reason reaches page.log as
// CP437 and fills the field by characters; CHARSET AUTO against a terminal
// that answers as UTF-8, one that answers as CP437 and one that is silent.
#include "remote_rig.h"

#include <memory>
#include <string>
#include <vector>

#include "host/cp437.h"

namespace {

constexpr const char* clock_text = "1996-01-01 12:03:00";
const std::string log_start = "1/1/1996 12:3 ANN LEE ";

std::string as_utf8(std::string_view cp437)
{
    std::string out;
    for (char ch : cp437) {
        const auto b = static_cast<std::uint8_t>(ch);
        out += b < 0x80 ? std::string(1, ch) : std::string(cp437_utf8(b));
    }
    return out;
}

// A page screen as an art program writes one: colours, a double frame,
// shades and blocks, cursor moves, and every byte 80h-FFh.
std::string generated_art()
{
    std::string art = "\x1B[0;1;36m\xC9" + std::string(66, '\xCD') + "\xBB\r\n";
    for (int row = 0; row < 4; ++row) {
        art += "\x1B[0;1;36m\xBA\x1B[0;" + std::to_string(31 + row) + ";4" + std::to_string(row) + "m";
        for (int i = 0; i < 32; ++i) art.push_back(static_cast<char>(0x80 + row * 32 + i));
        art += "\x1B[1m";
        for (int i = 0; i < 32; ++i) art.push_back(static_cast<char>(0x80 + ((row * 32 + i + 64) % 128)));
        art += "\x1B[5;37;44m\xB0\xB1\x1B[0;1;36m\xBA\r\n";
    }
    art += "\x1B[0;33m\xBA\x1B[3C\xDB\xDC\xDF\xDD\xDE\x1B[10CCaf\x82 cr\x8Ame \x9C\x9D\x9E\x9F\xA8\xAD\xAE\xAF\r\n";
    art += "\x1B[1;36m\xC8" + std::string(66, '\xCD') + "\xBC\x1B[0m\r\n";
    return art;
}

struct Call {
    rig::TempDir dir;
    std::unique_ptr<rig::DoorProcess> door;

    // The example DOOR.SYS caller on a pty. A caller's terminal that decodes
    // UTF-8 gets /U, unless door.ctl is to ask it (CHARSET AUTO); fast waits
    // unless the probe must hear a real answer.
    bool start(bool utf8, bool with_u, const std::string& ctl_extra = "", bool fast = true)
    {
        remote::write_setup(dir, remote::Conn::pty, "");
        if (!ctl_extra.empty()) dir.write("door.ctl", rig::read_file(dir.path("door.ctl")) + ctl_extra);
        dir.write("page.ANS", generated_art());
        rig::DoorOptions o = rig::door_in(dir);
        o.line = rig::Line::pty;
        o.caller_utf8 = utf8;
        if (with_u) o.args = {"/U"};
        o.env = {{"CORVCHAT_CLOCK", clock_text}};
        if (fast) o.env.emplace_back("CORVCHAT_FAST", "1");
        door = std::make_unique<rig::DoorProcess>(o);
        return door->started();
    }
    rig::Endpoint& caller() { return door->caller(); }
    bool screen_has(std::string_view text) { return door->wait_caller_screen(text, rig::deadline_ms()); }
    bool log_is(const std::string& text)
    {
        return door->wait_until([&] { return dir.exists("page.log") && dir.read("page.log") == text; },
                                rig::deadline_ms(), "page.log to hold the expected line");
    }
};

struct Cell {
    std::uint32_t code;
    int fg, bg;
    bool operator==(const Cell&) const = default;
};
using Snapshot = std::vector<Cell>;

Snapshot snapshot(const rig::VtScreen& s)
{
    Snapshot out;
    for (int r = 1; r <= s.rows(); ++r)
        for (int c = 1; c <= s.cols(); ++c) {
            const rig::VtCell cell = s.cell(r, c);
            out.push_back({cell.code == 0 ? ' ' : cell.code, cell.fg, cell.bg});
        }
    return out;
}

// The chat typed by the caller, in CP437: letters, lines, and a word of 80
// accented letters that the wrap at column 76 must count as 80.
const std::string chat_cp437 = "Gr\x81\xE1" "e caf\x82 \xC4\xCD\xB3\r" + std::string(80, '\x82') + " zq";

// The three moments of the call, as the caller's screen shows them.
std::vector<Snapshot> run_call(bool utf8, std::string& failure)
{
    Call call;
    std::vector<Snapshot> shots;
    if (!call.start(utf8, utf8)) {
        failure = call.door->start_error();
        return shots;
    }
    const rig::VtScreen& screen = call.caller().screen;
    if (!call.screen_has("[ENTER] to continue")) {
        failure = "no credits:\n" + screen.text();
        return shots;
    }
    shots.push_back(snapshot(screen));
    call.door->caller_write("\r");
    if (!call.screen_has("Enter a reason to chat :")) {
        failure = "no page screen:\n" + screen.text();
        return shots;
    }
    shots.push_back(snapshot(screen));
    call.door->caller_write("Need help");
    if (!call.screen_has("Need help")) {
        failure = "no reason echoed:\n" + screen.text();
        return shots;
    }
    call.door->term_write("\rH");
    if (!call.screen_has("You are in live chat...")) {
        failure = "no chat:\n" + screen.text();
        return shots;
    }
    call.door->caller_write(utf8 ? as_utf8(chat_cp437) : chat_cp437);
    if (!call.door->wait_until([&] { const std::string row = screen.row_text(screen.cursor_row());
                                 return row.size() >= 2 && row.substr(row.size() - 2) == "zq"; }, rig::deadline_ms())) {
        failure = "no chat echo:\n" + screen.text();
        return shots;
    }
    shots.push_back(snapshot(screen));
    call.door->caller_write("\x1B");
    if (!call.door->wait_exit(rig::deadline_ms()) || call.door->exit_code() != 0) failure = "no clean end";
    return shots;
}

TEST(RemoteCharset, Utf8CallerSeesWhatACp437CallerSees)
{
    RIG_REQUIRE_PTY();
    std::string failure;
    const std::vector<Snapshot> cp437 = run_call(false, failure);
    ASSERT_EQ(cp437.size(), 3u) << "CP437 caller: " << failure;
    ASSERT_TRUE(failure.empty()) << failure;
    const std::vector<Snapshot> utf8 = run_call(true, failure);
    ASSERT_EQ(utf8.size(), 3u) << "UTF-8 caller: " << failure;
    ASSERT_TRUE(failure.empty()) << failure;
    const char* moments[] = {"credits", "page screen", "chat"};
    for (std::size_t m = 0; m < 3; ++m) {
        ASSERT_EQ(cp437[m].size(), utf8[m].size());
        int differ = 0;
        for (std::size_t i = 0; i < cp437[m].size(); ++i) {
            if (cp437[m][i] == utf8[m][i]) continue;
            if (++differ > 5) break;
            ADD_FAILURE() << moments[m] << ", row " << i / 80 + 1 << " col " << i % 80 + 1 << ": CP437 U+" << std::hex
                          << cp437[m][i].code << " fg " << std::dec << cp437[m][i].fg << " bg " << cp437[m][i].bg
                          << ", UTF-8 U+" << std::hex << utf8[m][i].code << " fg " << std::dec << utf8[m][i].fg
                          << " bg " << utf8[m][i].bg;
        }
    }
    // Not two blank screens: the art and the wrapped word are there.
    auto has = [](const Snapshot& s, std::uint32_t code) {
        for (const Cell& c : s)
            if (c.code == code) return true;
        return false;
    };
    EXPECT_TRUE(has(utf8[1], 0x2554) && has(utf8[1], 0x03C0) && has(utf8[1], 0x00A0)) << "frame, pi, no-break space";
    EXPECT_TRUE(has(utf8[2], 0x00E9) && has(utf8[2], 0x2500));
}

// Fifty-nine accented letters, the first character split between two
// writes, then a sixtieth the field refuses: page.log gets the CP437 bytes.
TEST(RemoteCharset, Utf8ReasonIsLoggedAsCp437AndFillsTheField)
{
    RIG_REQUIRE_PTY();
    Call call;
    ASSERT_TRUE(call.start(true, true)) << call.door->start_error();
    call.dir.write("notavail.ANS", "Not here\r\n");
    ASSERT_TRUE(call.screen_has("[ENTER] to continue")) << call.caller().screen.text();
    call.door->caller_write("\r");
    ASSERT_TRUE(call.screen_has("Enter a reason to chat :")) << call.caller().screen.text();

    const std::uint8_t letters[] = {0x82, 0x81, 0x85, 0xA4, 0x87, 0x8A, 0x94, 0x84};
    std::string reason = "caf\x82";
    while (reason.size() < 59) reason.push_back(static_cast<char>(letters[reason.size() % 8]));
    const std::string typed = as_utf8(reason + "\x82");
    // "caf" and the first byte of é, then the rest.
    std::size_t at = call.caller().bytes.size();
    call.door->caller_write(typed.substr(0, 4));
    ASSERT_TRUE(call.door->wait_until([&] { return call.caller().since(at).find("caf") != std::string::npos; },
                                      rig::deadline_ms()));
    call.door->caller_write(typed.substr(4));
    ASSERT_TRUE(call.screen_has(as_utf8(reason))) << call.caller().screen.text();
    call.door->caller_write("\r");
    EXPECT_TRUE(call.log_is(log_start + reason + "\r\n")) << call.dir.read("page.log");
    // Nobody answers; the short notavail screen leaves the field's row be.
    ASSERT_TRUE(call.screen_has("Press any key to continue")) << call.caller().screen.text();
    const rig::VtScreen& screen = call.caller().screen;
    const int row = screen.find_row(as_utf8(reason));
    ASSERT_GT(row, 0);
    EXPECT_EQ(screen.row_text(row), as_utf8(reason)) << "59 characters on the row, the 60th refused";
    call.door->hang_up();
    ASSERT_TRUE(call.door->wait_exit(rig::deadline_ms()));
}

enum class Answer { utf8, cp437, silent };

struct AutoCase {
    const char* name;
    Answer terminal;
    bool utf8; // what the door decides
};

class AutoCharset : public ::testing::TestWithParam<AutoCase> {};

void PrintTo(const AutoCase& c, std::ostream* os) { *os << c.name; }

// The credits' separator tells the decision; page.log tells that no byte of
// the answer became a key (the credits' key, then the reason).
TEST_P(AutoCharset, TheTerminalsAnswerDecides)
{
    RIG_REQUIRE_PTY();
    const AutoCase& c = GetParam();
    Call call;
    ASSERT_TRUE(call.start(c.terminal == Answer::utf8, false, "CHARSET AUTO\r\n", false)) << call.door->start_error();
    if (c.terminal == Answer::silent) call.caller().answer = false;
    ASSERT_TRUE(call.screen_has("[ENTER] to continue")) << call.caller().screen.text();
    const std::string& bytes = call.caller().bytes;
    const std::size_t asked = bytes.find("\xC3\xA9\x1B[6n");
    ASSERT_NE(asked, std::string::npos) << "asked after the RIP question";
    EXPECT_GT(asked, bytes.find("\x1B[!"));
    const std::string line = std::string(9, ' ') + (c.utf8 ? as_utf8(std::string(56, '\xC4')) : std::string(56, '\xC4'));
    EXPECT_NE(bytes.find(line, asked), std::string::npos);

    call.door->caller_write("\r");
    ASSERT_TRUE(call.screen_has("Enter a reason to chat :")) << call.caller().screen.text();
    call.door->caller_write(c.utf8 ? "Need caf\xC3\xA9\r" : "Need cafe\r");
    EXPECT_TRUE(call.log_is(log_start + (c.utf8 ? "Need caf\x82" : "Need cafe") + "\r\n")) << call.dir.read("page.log");
    call.door->hang_up();
    ASSERT_TRUE(call.door->wait_exit(rig::deadline_ms()));
}

INSTANTIATE_TEST_SUITE_P(Terminals, AutoCharset,
                         ::testing::Values(AutoCase {"AnswersAsUtf8", Answer::utf8, true},
                                           AutoCase {"AnswersAsCp437", Answer::cp437, false},
                                           AutoCase {"NeverAnswers", Answer::silent, false}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
