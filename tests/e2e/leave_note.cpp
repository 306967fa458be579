// The note a caller leaves when nobody answers the page: three lines kept
// whole in notes.log (CP437 as UTF-8) with their line in the call log, an
// empty first line that leaves none, hang-ups while it is typed that leave
// nothing behind, no offer with NOTES OFF or without a call log, and twenty
// doors ending their notes at once.
#include "remote_rig.h"

#include <memory>
#include <string>
#include <vector>

namespace {

constexpr const char* clock_text = "1996-01-01 12:03:00";
// The call log's form of that moment, in the zone the doors are given.
const std::string stamp = "1996-01-01T12:03:00+00:00";
constexpr const char* offer = "or L to leave the sysop a note";
constexpr const char* note_prompt = "Leave a few words for the sysop";
// A note already in the file, which nothing may disturb.
const std::string old_note = stamp + " node 4 OLD CALLER\n  reason: earlier\n  > kept as it was\n\n";

// The example DOOR.SYS caller (Ann Lee, node 1) on a pty whose terminal
// decodes UTF-8 (/U), the sysop at a terminal who does not answer.
struct NoteCall {
    rig::TempDir dir;
    std::unique_ptr<rig::DoorProcess> door;

    bool start(const std::string& ctl_extra = "")
    {
        remote::write_setup(dir, remote::Conn::pty, "");
        if (!ctl_extra.empty()) dir.write("door.ctl", rig::read_file(dir.path("door.ctl")) + ctl_extra);
        rig::DoorOptions o = rig::door_in(dir);
        o.line = rig::Line::pty;
        o.caller_utf8 = true;
        o.args = {"/U"};
        o.env = {{"CORVCHAT_FAST", "1"}, {"CORVCHAT_CLOCK", clock_text}, {"TZ", "UTC"}};
        door = std::make_unique<rig::DoorProcess>(o);
        return door->started();
    }
    bool screen_has(std::string_view text) { return door->wait_caller_screen(text, rig::deadline_ms()); }

    // Past the credits and the reason; the nine seconds pass in no time and
    // the caller is at the key after the not-available screen.
    bool reach_end_of_page()
    {
        if (!screen_has("[ENTER] to continue")) return false;
        door->caller_write("\r");
        if (!screen_has("Enter a reason to chat :")) return false;
        door->caller_write("Need help\r");
        return screen_has("Press any key to continue");
    }
    bool reach_note()
    {
        if (!reach_end_of_page() || !screen_has(offer)) return false;
        door->caller_write("L");
        return screen_has(note_prompt);
    }
    // A line typed and its echo seen.
    bool type_line(const std::string& keys, std::string_view echo)
    {
        door->caller_write(keys);
        return screen_has(echo);
    }
    std::string notes() const { return dir.exists("notes.log") ? dir.read("notes.log") : std::string("(none)"); }
    std::string call_log() const { return dir.exists("corvchat.log") ? dir.read("corvchat.log") : std::string(); }
};

TEST(LeaveNote, ThreeLinesKeptWholeWithTheirCallLogLine)
{
    RIG_REQUIRE_PTY();
    NoteCall call;
    ASSERT_TRUE(call.start()) << call.door->start_error();
    ASSERT_TRUE(call.reach_note()) << call.door->caller().screen.text();
    ASSERT_TRUE(call.type_line("Hello sysop\r", "Hello sysop"));
    // The é comes as UTF-8, is CP437 82h inside the door, and UTF-8 again in the file.
    ASSERT_TRUE(call.type_line("Caf\xC3\xA9 at nine, or ten\r", "Caf\xC3\xA9 at nine, or ten"));
    EXPECT_FALSE(call.dir.exists("notes.log")) << "nothing before the note ends";
    // The third line ends the note: no fourth prompt, no empty line needed.
    call.door->caller_write("bye\r");
    ASSERT_TRUE(call.screen_has("Thank you. The sysop will find your note.")) << call.door->caller().screen.text();
    ASSERT_TRUE(call.door->wait_exit(rig::deadline_ms()));
    EXPECT_EQ(call.door->exit_code(), 0) << call.door->stderr_text();

    EXPECT_EQ(call.notes(), stamp +
                                " node 1 ANN LEE\n"
                                "  reason: Need help\n"
                                "  > Hello sysop\n"
                                "  > Caf\xC3\xA9 at nine, or ten\n"
                                "  > bye\n"
                                "\n");
    const std::string log = call.call_log();
    EXPECT_NE(log.find(stamp + " node 1 note left in notes.log (3 lines)\n"), std::string::npos) << log;
    EXPECT_EQ(rig::count_of(log, " note "), 1) << log;
    // What the caller saw: three prompts, then the thanks on the row below the last.
    const rig::VtScreen& s = call.door->caller().screen;
    const int last = s.find_row("> bye");
    ASSERT_GT(last, 0) << s.text();
    EXPECT_EQ(s.row_text(last + 1), "Thank you. The sysop will find your note.");
    EXPECT_EQ(rig::count_of(s.text(), "> "), 3) << s.text();
}

// Answers typed ahead with ";" are the line input's: one line each, each on
// a row of its own.
TEST(LeaveNote, TypedAheadAnswersAreItsLines)
{
    RIG_REQUIRE_PTY();
    NoteCall call;
    ASSERT_TRUE(call.start()) << call.door->start_error();
    ASSERT_TRUE(call.reach_note()) << call.door->caller().screen.text();
    call.door->caller_write("one;two;three\r");
    ASSERT_TRUE(call.screen_has("Thank you. The sysop will find your note.")) << call.door->caller().screen.text();
    ASSERT_TRUE(call.door->wait_exit(rig::deadline_ms()));
    EXPECT_EQ(call.notes(), stamp + " node 1 ANN LEE\n  reason: Need help\n  > one\n  > two\n  > three\n\n");
    const rig::VtScreen& s = call.door->caller().screen;
    const int first = s.find_row("> one");
    ASSERT_GT(first, 0) << s.text();
    EXPECT_EQ(s.row_text(first + 1), "> two") << s.text();
    EXPECT_EQ(s.row_text(first + 2), "> three") << s.text();
    EXPECT_EQ(s.row_text(first + 3), "Thank you. The sysop will find your note.") << s.text();
}

TEST(LeaveNote, EmptyFirstLineLeavesNone)
{
    RIG_REQUIRE_PTY();
    NoteCall call;
    call.dir.write("notes.log", old_note);
    ASSERT_TRUE(call.start()) << call.door->start_error();
    ASSERT_TRUE(call.reach_note()) << call.door->caller().screen.text();
    call.door->caller_write("\r");
    ASSERT_TRUE(call.screen_has("No note left.")) << call.door->caller().screen.text();
    ASSERT_TRUE(call.door->wait_exit(rig::deadline_ms()));
    EXPECT_EQ(call.door->exit_code(), 0) << call.door->stderr_text();
    EXPECT_EQ(call.notes(), old_note);
    EXPECT_EQ(call.call_log().find(" note "), std::string::npos) << call.call_log();
}

// Any other key goes back to the BBS as before.
TEST(LeaveNote, AnotherKeyEndsTheCallAsBefore)
{
    RIG_REQUIRE_PTY();
    NoteCall call;
    ASSERT_TRUE(call.start()) << call.door->start_error();
    ASSERT_TRUE(call.reach_end_of_page() && call.screen_has(offer)) << call.door->caller().screen.text();
    call.door->caller_write("x");
    ASSERT_TRUE(call.door->wait_exit(rig::deadline_ms()));
    EXPECT_EQ(call.door->exit_code(), 0) << call.door->stderr_text();
    EXPECT_FALSE(call.door->caller().screen.contains(note_prompt));
    EXPECT_FALSE(call.dir.exists("notes.log"));
}

struct HangUpCase {
    const char* name;
    std::vector<std::string> lines; // typed before the hang-up, the last one unfinished
};
void PrintTo(const HangUpCase& c, std::ostream* os) { *os << c.name; }
class NoteHangUp : public ::testing::TestWithParam<HangUpCase> {};

TEST_P(NoteHangUp, LeavesNoPartialNote)
{
    RIG_REQUIRE_PTY();
    const HangUpCase& c = GetParam();
    NoteCall call;
    call.dir.write("notes.log", old_note);
    ASSERT_TRUE(call.start()) << call.door->start_error();
    ASSERT_TRUE(call.reach_note()) << call.door->caller().screen.text();
    for (std::size_t i = 0; i < c.lines.size(); ++i) {
        const bool last = i + 1 == c.lines.size();
        ASSERT_TRUE(call.type_line(c.lines[i] + (last ? "" : "\r"), c.lines[i]));
    }
    call.door->hang_up();
    ASSERT_TRUE(call.door->wait_exit(rig::deadline_ms()));
    EXPECT_EQ(call.door->exit_signal(), 0);
    EXPECT_EQ(call.notes(), old_note) << "the earlier note alone, byte for byte";
    EXPECT_EQ(call.call_log().find(" note "), std::string::npos) << call.call_log();
}

const HangUpCase hang_up_cases[] = {
    {"InTheFirstLine", {"Hel"}},
    {"InTheThirdLine", {"one", "two", "thr"}},
    // Two lines ended, the third not begun: still no note.
    {"BeforeTheThirdLine", {"one", "two", ""}},
};
INSTANTIATE_TEST_SUITE_P(Points, NoteHangUp, ::testing::ValuesIn(hang_up_cases),
                         [](const auto& info) { return std::string(info.param.name); });

struct OffCase {
    const char* name;
    const char* ctl;
};
void PrintTo(const OffCase& c, std::ostream* os) { *os << c.name; }
class NoNoteOffer : public ::testing::TestWithParam<OffCase> {};

TEST_P(NoNoteOffer, PressAnyKeyAsBefore)
{
    RIG_REQUIRE_PTY();
    NoteCall call;
    ASSERT_TRUE(call.start(GetParam().ctl)) << call.door->start_error();
    ASSERT_TRUE(call.reach_end_of_page()) << call.door->caller().screen.text();
    ASSERT_TRUE(call.door->wait_blocked(rig::deadline_ms())) << "at the key";
    EXPECT_FALSE(call.door->caller().screen.contains(offer)) << call.door->caller().screen.text();
    // L is any key here.
    call.door->caller_write("L");
    ASSERT_TRUE(call.door->wait_exit(rig::deadline_ms()));
    EXPECT_EQ(call.door->exit_code(), 0) << call.door->stderr_text();
    EXPECT_FALSE(call.door->caller().screen.contains(note_prompt));
    EXPECT_FALSE(call.dir.exists("notes.log"));
}

const OffCase off_cases[] = {
    {"NotesOff", "NOTES OFF\n"},
    {"NoCallLog", "LOGFILE OFF\n"},
};
INSTANTIATE_TEST_SUITE_P(Setups, NoNoteOffer, ::testing::ValuesIn(off_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// Twenty local doors in one folder, nodes 1-20, each with two lines typed;
// their third lines come in one burst, so the notes are written together.
TEST(LeaveNote, TwentyDoorsAtOnceLeaveTwentyWholeNotes)
{
    RIG_REQUIRE_PTY();
    constexpr int doors = 20;
    rig::TempDir dir;
    rig::write_local_setup(dir);
    auto line = [](int node, int n) {
        // Long lines, so that a write torn apart would show.
        return "node " + std::to_string(node) + " line " + std::to_string(n) + " " +
               std::string(50, static_cast<char>('a' + node % 26));
    };
    std::vector<std::unique_ptr<rig::DoorProcess>> running;
    for (int node = 1; node <= doors; ++node) {
        rig::DoorOptions o = rig::door_in(dir);
        o.args = {"/N" + std::to_string(node)};
        o.env = {{"CORVCHAT_FAST", "1"}, {"CORVCHAT_CLOCK", clock_text}, {"TZ", "UTC"}};
        running.push_back(std::make_unique<rig::DoorProcess>(o));
        rig::DoorProcess& d = *running.back();
        ASSERT_TRUE(d.started()) << d.start_error();
    }
    for (int node = 1; node <= doors; ++node) {
        rig::DoorProcess& d = *running[static_cast<std::size_t>(node - 1)];
        ASSERT_TRUE(d.wait_term_screen("[ENTER] to continue", rig::deadline_ms())) << node;
        d.term_write("\r");
        ASSERT_TRUE(d.wait_term_screen("Enter a reason to chat :", rig::deadline_ms())) << node;
        d.term_write("reason " + std::to_string(node) + "\r");
        ASSERT_TRUE(d.wait_term_screen(offer, rig::deadline_ms())) << node;
        d.term_write("L");
        ASSERT_TRUE(d.wait_term_screen(note_prompt, rig::deadline_ms())) << node;
        d.term_write(line(node, 1) + "\r" + line(node, 2) + "\r" + line(node, 3));
        ASSERT_TRUE(d.wait_term_screen(line(node, 3), rig::deadline_ms())) << node;
    }
    for (auto& d : running) d->term_write("\r");
    for (int node = 1; node <= doors; ++node) {
        rig::DoorProcess& d = *running[static_cast<std::size_t>(node - 1)];
        ASSERT_TRUE(d.wait_exit(rig::deadline_ms())) << node;
        EXPECT_EQ(d.exit_code(), 0) << node << d.stderr_text();
    }

    // Blocks one after another, each whole: header, reason, three lines, the
    // empty line; every node once.
    const std::string all = dir.read("notes.log");
    std::vector<bool> seen(doors + 1, false);
    std::size_t at = 0;
    int blocks = 0;
    while (at < all.size()) {
        const std::size_t end = all.find("\n\n", at);
        ASSERT_NE(end, std::string::npos) << all.substr(at);
        const std::string block = all.substr(at, end + 2 - at);
        int node = 0;
        ASSERT_EQ(std::sscanf(block.c_str(), "1996-01-01T12:03:00+00:00 node %d", &node), 1) << block;
        ASSERT_TRUE(node >= 1 && node <= doors) << block;
        EXPECT_FALSE(seen[static_cast<std::size_t>(node)]) << "node " << node << " twice";
        seen[static_cast<std::size_t>(node)] = true;
        const std::string n = std::to_string(node);
        EXPECT_EQ(block, stamp + " node " + n + " LOCAL\n  reason: reason " + n + "\n  > " + line(node, 1) +
                             "\n  > " + line(node, 2) + "\n  > " + line(node, 3) + "\n\n");
        at = end + 2;
        ++blocks;
    }
    EXPECT_EQ(blocks, doors);
    EXPECT_EQ(rig::count_of(dir.read("corvchat.log"), "note left in notes.log (3 lines)\n"), doors);
}

} // namespace
