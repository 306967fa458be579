// PAGESECONDS: a page of 60 cycles nobody answers (its marks, where its
// tones ring with and without somebody afar, the caller's line after the
// ninth), an attach part way through whose key answers, a caller's key that
// stops the wait and is used up, and the usual nine cycles unchanged.
#include "attach_rig.h"

#include <cstdlib>
#include <poll.h>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "common/console_protocol.h"

namespace {

using attach_test::ServedCall;

constexpr const char* caller_line = "The sysop is being called elsewhere too; press any key to stop waiting.";
constexpr const char* offer = "or L to leave the sysop a note";
constexpr const char* note_prompt = "Leave a few words for the sysop";

// The page's "! " marks in the caller's bytes, up to the first of stop.
int marks(std::string_view bytes, std::string_view stop = {})
{
    if (!stop.empty()) bytes = bytes.substr(0, bytes.find(stop));
    return rig::count_of(bytes, "! ");
}

// The tones the door's own speaker played, one "hz ms" line each.
std::vector<int> tones(const ServedCall& call)
{
    std::vector<int> hz;
    if (!call.dir.exists("tones.log")) return hz;
    std::istringstream in(call.dir.read("tones.log"));
    int f = 0;
    long long ms = 0;
    while (in >> f >> ms) hz.push_back(f);
    return hz;
}

// A client of the test's own on the door's console socket, counting the
// bells it is sent. While the page runs it reads on a thread of its own, so
// that its socket never fills and no bell is held back for want of room.
struct Listener {
    int fd = -1;
    DoorReader reader;
    DoorInput in;
    std::thread reading;
    bool closed = false;

    ~Listener()
    {
        if (reading.joinable()) reading.join();
        if (fd >= 0) close(fd);
    }
    // Reads what came within ms; false once the door closed the socket.
    bool pump(int ms)
    {
        pollfd p {fd, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return true;
        std::uint8_t buf[8192];
        const ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return false;
        proto_read_door(reader, buf, static_cast<std::size_t>(n), in);
        return true;
    }
    // Connected and greeted (the door has sent its screen), then read on.
    bool attach(const std::string& path)
    {
        fd = attach_test::raw_client(path);
        if (fd < 0) return false;
        reader.hello_seen = true; // raw_client read the door's hello
        for (long long until = rig::now_ms() + rig::deadline_ms(); !in.view_changed && rig::now_ms() < until;)
            if (!pump(50)) return false;
        if (!in.view_changed) return false;
        reading = std::thread([this] {
            for (long long until = rig::now_ms() + rig::deadline_ms(30000); rig::now_ms() < until;)
                if (!pump(50)) {
                    closed = true;
                    return;
                }
        });
        return true;
    }
    // Everything up to the door's end; false if the socket stayed open.
    bool read_to_end()
    {
        reading.join();
        return closed;
    }
};

enum class Afar { nobody, attached, page_command };

struct AfarCase {
    const char* name;
    Afar afar;
    int local_tones;
};

void PrintTo(const AfarCase& c, std::ostream* os) { *os << c.name; }

class LongPageUnanswered : public ::testing::TestWithParam<AfarCase> {};

// All sixty cycles pass in virtual time; nobody answers.
TEST_P(LongPageUnanswered, SixtyMarksTheLineAfterTheNinthThenNotAvailable)
{
    RIG_REQUIRE_PTY();
    const AfarCase& c = GetParam();
    ServedCall call;
    const std::string ctl = std::string("PAGESECONDS 60\n") + (c.afar == Afar::page_command ? "PAGECMD true\n" : "");
    // Sixty virtual seconds must not count as a client's stall.
    ASSERT_TRUE(call.start(ctl, {{"CORVCHAT_FAST", "1"}, {"CORVCHAT_CLIENT_STALL_MS", "3600000"}}));
    ASSERT_TRUE(call.at_credits());
    Listener client;
    if (c.afar == Afar::attached) {
        ASSERT_TRUE(client.attach(call.socket_path()));
    }
    ASSERT_TRUE(call.to_reason());
    const std::size_t at = call.mark();
    call.door->caller_write("Need help\r");
    ASSERT_TRUE(call.caller_gets(offer, at));

    const std::string page = call.caller().since(at);
    const std::size_t line_at = page.find(caller_line);
    ASSERT_NE(line_at, std::string::npos) << page;
    EXPECT_EQ(rig::count_of(page, caller_line), 1);
    EXPECT_EQ(marks(page.substr(0, line_at)), 9) << "the line comes after the ninth mark";
    EXPECT_EQ(marks(page, offer), 60);
    EXPECT_EQ(tones(call), std::vector<int>(static_cast<std::size_t>(c.local_tones), 220));

    // The key after the not-available screen is the caller's as before.
    call.door->caller_write("\r");
    ASSERT_TRUE(call.door->wait_exit(rig::deadline_ms()));
    EXPECT_EQ(call.door->exit_code(), 0) << call.door->stderr_text();
    if (c.afar == Afar::attached) {
        EXPECT_TRUE(client.read_to_end()) << "the door kept its console socket open";
        // The attached terminal rang in every cycle, the speaker here in nine.
        EXPECT_EQ(client.in.bells.size(), 60u);
        for (const DoorBell& b : client.in.bells) EXPECT_EQ(b.hz, 220);
    }
}

const AfarCase afar_cases[] = {
    {"NobodyAfarTheSpeakerRingsEveryCycle", Afar::nobody, 60},
    {"AnAttachedClientRingsEveryCycleTheSpeakerNine", Afar::attached, 9},
    {"PageCommandTheSpeakerRingsNine", Afar::page_command, 9},
};

INSTANTIATE_TEST_SUITE_P(PageSeconds, LongPageUnanswered, ::testing::ValuesIn(afar_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The first n ms of the door's sleeps pass in virtual time, the rest in real
// time: the page reaches the cycle a test acts in quickly, then goes on at
// a cycle a second while the test acts.
std::vector<std::pair<std::string, std::string>> fast_for(int ms) { return {{"CORVCHAT_FAST_MS", std::to_string(ms)}}; }

TEST(PageSeconds, AnAttachAtSecondFortyAnswersWithTheChatsFirstKey)
{
    RIG_REQUIRE_TMUX();
    ServedCall call;
    ASSERT_TRUE(call.start("PAGESECONDS 60\nPAGECMD true\n", fast_for(38000)));
    ASSERT_TRUE(call.to_reason());
    std::size_t at = call.mark();
    call.door->caller_write("Need help\r");
    ASSERT_TRUE(call.door->wait_until([&] { return marks(call.caller().since(at)) >= 40; }, rig::deadline_ms(15000),
                                      "forty marks"));

    rig::TmuxSession tmux;
    ASSERT_TRUE(attach_test::attach_in(tmux, call));
    ASSERT_TRUE(tmux.wait_for_text("Press any key to chat.", rig::deadline_ms())) << tmux.capture();
    // The pane rings for the cycles the speaker here keeps quiet.
    const std::string rings = call.dir.path("pane-bytes");
    ASSERT_TRUE(attach_test::pipe_pane_to(tmux, rings));
    EXPECT_TRUE(rig::wait_file_contains(rings, "\a", rig::deadline_ms()));

    tmux.send_text("H");
    ASSERT_TRUE(call.caller_gets("You are in live chat", at));
    const std::string page = call.caller().since(at);
    const int shown = marks(page, "You are in live chat");
    EXPECT_GE(shown, 40);
    EXPECT_LT(shown, 60);
    EXPECT_EQ(rig::count_of(page, caller_line), 1);
    EXPECT_EQ(tones(call), std::vector<int>(9, 220)) << "PAGECMD is set: the speaker here rings nine cycles";

    // The answering key is the chat's first.
    tmux.send_text("ello caller");
    ASSERT_TRUE(call.caller_gets("Hello caller", at));
    EXPECT_EQ(call.caller().since(at).find(offer), std::string::npos);
    call.door->caller_write("\x1B");
    ASSERT_TRUE(call.door->wait_exit(rig::deadline_ms()));
    EXPECT_EQ(call.door->exit_code(), 0);
}

TEST(PageSeconds, ACallersKeyAtSecondTwentyStopsTheWaitAndIsUsedUp)
{
    RIG_REQUIRE_PTY();
    ServedCall call;
    ASSERT_TRUE(call.start("PAGESECONDS 60\n", fast_for(18000)));
    ASSERT_TRUE(call.to_reason());
    const std::size_t at = call.mark();
    call.door->caller_write("Need help\r");
    ASSERT_TRUE(call.door->wait_until([&] { return marks(call.caller().since(at)) >= 20; }, rig::deadline_ms(15000),
                                      "twenty marks"));
    // L would take the caller into a note if the prompt after the
    // not-available screen saw it.
    call.door->caller_write("L");
    ASSERT_TRUE(call.caller_gets(offer, at));
    const std::string page = call.caller().since(at);
    const int shown = marks(page, offer);
    EXPECT_GE(shown, 20);
    EXPECT_LT(shown, 60);
    EXPECT_EQ(rig::count_of(page, caller_line), 1);
    // Nobody can answer from afar: the speaker here rang every cycle.
    EXPECT_EQ(tones(call), std::vector<int>(static_cast<std::size_t>(shown), 220));

    ASSERT_TRUE(call.door->wait_blocked(rig::deadline_ms()));
    EXPECT_EQ(call.caller().since(at).find(note_prompt), std::string::npos) << "the key that stopped the wait went on";
    const std::size_t offered = call.mark();
    call.door->caller_write("L");
    ASSERT_TRUE(call.caller_gets(note_prompt, offered));
    call.door->caller_write("\r");
    ASSERT_TRUE(call.caller_gets("No note left.", offered));
    ASSERT_TRUE(call.door->wait_exit(rig::deadline_ms()));
    EXPECT_EQ(call.door->exit_code(), 0);
}

// Nine cycles as always: no line for the caller, and a key the caller types
// during the page ends nothing early; the not-available screen's look for
// its pause and abort keys takes it, as it always has.
TEST(PageSeconds, TheUsualNineGoOnThroughTheCallersKey)
{
    RIG_REQUIRE_PTY();
    ServedCall call;
    ASSERT_TRUE(call.start("", fast_for(6500)));
    ASSERT_TRUE(call.to_reason());
    const std::size_t at = call.mark();
    call.door->caller_write("Need help\r");
    ASSERT_TRUE(call.door->wait_until([&] { return marks(call.caller().since(at)) >= 7; }, rig::deadline_ms(15000),
                                      "seven marks"));
    call.door->caller_write("L");
    ASSERT_TRUE(call.caller_gets(offer, at));
    const std::string page = call.caller().since(at);
    EXPECT_EQ(marks(page, offer), 9);
    EXPECT_EQ(page.find(caller_line), std::string::npos);
    EXPECT_EQ(tones(call), std::vector<int>(9, 220));
    ASSERT_TRUE(call.door->wait_blocked(rig::deadline_ms()));
    EXPECT_EQ(call.caller().since(at).find(note_prompt), std::string::npos);
    call.door->caller_write("\r");
    ASSERT_TRUE(call.door->wait_exit(rig::deadline_ms()));
    EXPECT_EQ(call.door->exit_code(), 0);
}

// A local call: the sysop at the keyboard is the one who would answer, so
// the longer page tells nobody that a key stops it, and with nobody afar the
// speaker rings every cycle.
TEST(PageSeconds, ALocalCallHasNoLineForTheCaller)
{
    RIG_REQUIRE_TMUX();
    rig::TempDir dir;
    rig::write_local_setup(dir, rig::source_path(""), "PAGESECONDS 12\r\n");
    rig::TmuxSession tmux;
    // The last cycles in real time: the marks are on the screen for a
    // second before the not-available screen clears it.
    ASSERT_TRUE(tmux.start({CORV_BINARY}, dir.path(),
                           {{"CORVCHAT_FAST_MS", "10000"}, {"CORVCHAT_TONE_LOG", dir.path("tones.log")}}));
    ASSERT_TRUE(tmux.wait_for_text("[ENTER] to continue", rig::deadline_ms()));
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_for_text("Enter a reason to chat :", rig::deadline_ms())) << tmux.capture();
    tmux.send_keys({"Need help", "Enter"});
    std::string twelve = "!";
    for (int i = 1; i < 12; ++i) twelve += " !";
    ASSERT_TRUE(tmux.wait_for_text(twelve, rig::deadline_ms())) << tmux.capture();
    const rig::VtScreen s = tmux.screen();
    EXPECT_EQ(s.row_text(s.find_row("Press any key to chat.") + 1), twelve) << tmux.capture();
    EXPECT_FALSE(s.contains(caller_line)) << tmux.capture();
    ASSERT_TRUE(tmux.wait_for_text("Press any key to continue", rig::deadline_ms())) << tmux.capture();
    EXPECT_EQ(rig::count_of(rig::read_file(dir.path("tones.log")), "220 "), 12);
    tmux.send_keys({"Enter"});
    ASSERT_TRUE(tmux.wait_exit(rig::deadline_ms())) << tmux.capture();
    EXPECT_EQ(tmux.exit_code(), 0);
}

} // namespace
