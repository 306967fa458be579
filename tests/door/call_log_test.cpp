// The call log's line: ISO 8601 local time with the zone's offset, the node.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/end_cause.h"
#include "door/call_log.h"
#include "door/door.h"
#include "host/host.h"

namespace {

TEST(CallLogLine, IsoTimeOffsetAndNode)
{
    // The last field of `when` is the zone's offset in minutes, and its sign belongs to the whole
    // offset: -210 is -(3 * 60 + 30), so -03:30, and 345 is 5 * 60 + 45, so +05:45. The field
    // before it leaves no trace in the text, as the row with 99 shows. The node is printed without
    // padding.
    const struct {
        HostTime when;
        int node;
        const char* text;
    } cases[] = {
        {{2026, 1, 2, 3, 4, 5, 0, 0}, 1, "2026-01-02T03:04:05+00:00 node 1 start\n"},
        {{2026, 12, 24, 23, 59, 59, 99, 60}, 12, "2026-12-24T23:59:59+01:00 node 12 start\n"},
        // Zones behind UTC, and those a half hour off.
        {{2026, 7, 1, 0, 0, 0, 0, -210}, 255, "2026-07-01T00:00:00-03:30 node 255 start\n"},
        {{2026, 7, 1, 0, 0, 0, 0, 345}, 0, "2026-07-01T00:00:00+05:45 node 0 start\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(call_log_line(c.when, c.node, "start"), c.text);
}

TEST(CallLogEvents, EndNamesTheWayOutAndTheExitCode)
{
    // The exit code is passed apart from the ProgramEnd because the two can differ: the
    // interrupted row holds 0 in `end` but exits with 255. For a fatal error the text takes the
    // message without its "Fatal error: " prefix, while a start-up error's message is left out.
    // With normal and start_error, chat_cut_by falls back to "the door's end".
    const struct {
        ProgramEnd end;
        int code;
        const char* end_text;
        const char* chat_cut_by;
    } cases[] = {
        {{EndCause::normal, 0, ""}, 0, "end normal, exit code 0", "the door's end"},
        {{EndCause::hang_up, 0, ""}, 0, "end hang-up, exit code 0", "caller hang-up"},
        {{EndCause::terminated, 0, ""}, 0, "end SIGTERM, exit code 0", "SIGTERM"},
        {{EndCause::interrupted, 0, ""}, 255, "end Ctrl-Break (SIGINT), exit code 255", "Ctrl-Break (SIGINT)"},
        {{EndCause::inactivity, 0, ""}, 0, "end inactivity timeout, exit code 0", "inactivity timeout"},
        {{EndCause::fatal_error, 21, "Fatal error: page.log: Is a directory"}, 21,
         "end fatal error 21 (page.log: Is a directory), exit code 21", "fatal error 21"},
        {{EndCause::start_error, 0, "Cannot open drop file"}, 1, "end start-up error, exit code 1", "the door's end"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(call_end_event(c.end, c.code), c.end_text);
        EXPECT_EQ(chat_cut_by(c.end), c.chat_cut_by);
    }
}

TEST(CallLogEvents, ChatLengthAndPageOutcome)
{
    EXPECT_EQ(chat_length_text(0), "00:00");
    EXPECT_EQ(chat_length_text(42), "00:42");
    // Minutes do not roll over into hours: 3665 = 61 * 60 + 5.
    EXPECT_EQ(chat_length_text(3665), "61:05");
    EXPECT_EQ(page_outcome_event(PageOutcome::answered, 1400), "page answered after 1 s");
    // Milliseconds are rounded to the nearest second: 8600 gives 9, where cutting off would give
    // 8, and 1400 gives 1.
    EXPECT_EQ(page_outcome_event(PageOutcome::answered, 8600), "page answered after 9 s");
    EXPECT_EQ(page_outcome_event(PageOutcome::not_answered, 9000), "page not answered");
}

TEST(CallLogEvents, StartNamesCallerConnectionAndGraphics)
{
    struct Case {
        // A plain function pointer is enough, since the lambdas capture nothing. Each one changes
        // just what its row needs on top of the common state set in the loop below.
        void (*set)(DoorState&);
        const char* text;
    };
    const Case cases[] = {
        {[](DoorState& d) { d.local_mode = true; }, "start caller \"ANN LEE\", local, graphics ansi"},
        {[](DoorState& d) { d.use_fossil = true; }, "start caller \"ANN LEE\", descriptor stdin/stdout, graphics ansi"},
        {[](DoorState& d) {
             d.use_fossil = true;
             // With a handle set, its number is named; the row above leaves it alone and gets
             // stdin/stdout.
             d.line_handle = 5;
             d.telnet = true;
         },
         "start caller \"ANN LEE\", telnet descriptor 5, graphics ansi"},
        {[](DoorState& d) {
             d.com_port = 2;
             // Device paths are indexed from 0 and ports from 1, so port 2 reads entry 1.
             d.device_path[1] = "/dev/ttyUSB0";
             d.graphics_mode = GraphicsMode::rip;
         },
         "start caller \"ANN LEE\", serial /dev/ttyUSB0, graphics rip"},
        {[](DoorState& d) {
             d.use_fossil = true;
             d.bbs_type = BbsType::doorsys;
             // An IPv6 address is put in brackets, which keeps its own colons apart from the one
             // before the port.
             d.connect_host = "::1";
             d.connect_port = 2323;
             d.graphics_mode = GraphicsMode::text;
         },
         "start caller \"ANN LEE\", connect-out [::1]:2323, graphics text"},
        // The caller's name is CP437: stored as UTF-8.
        {[](DoorState& d) {
             d.local_mode = true;
             // Byte 90h is É in CP437, which is U+00C9 and so C3 89 in UTF-8. The empty last name
             // must leave no blank before the closing quote.
             d.user_first_name = "REN\x90";
             d.user_last_name = "";
         },
         "start caller \"REN\xC3\x89\", local, graphics ansi"},
    };
    for (const Case& c : cases) {
        // `door` is global, so it is rebuilt for each row; otherwise a telnet flag or host from
        // one row would show up in the next.
        door = DoorState {};
        door.local_mode = false;
        door.user_first_name = "ANN";
        door.user_last_name = "LEE";
        door.graphics_mode = GraphicsMode::ansi;
        c.set(door);
        EXPECT_EQ(call_start_event(), c.text);
    }
    door = DoorState {};
}

// Fifty processes appending long lines at once, through the door's own
// append: every line comes out whole and once. Each line is far longer than
// a pipe's atomic write, so only the lock keeps them apart.
TEST(CallLogAppend, FiftyWritersAtOnceLeaveWholeLines)
{
    // mkdtemp writes the final name over the X's, so this must be a writable array, not a pointer
    // to a literal.
    char folder[] = "/tmp/corvchat-calllog-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string path = std::string(folder) + "/corvchat.log";
    constexpr int writers = 50, lines = 20, body = 9000;
    std::vector<pid_t> children;
    for (int w = 1; w <= writers; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            door = DoorState {};
            door.log_file = path.c_str();
            door.node_number = static_cast<std::uint8_t>(w);
            // Counts failed appends and becomes the exit status; at most 20, it fits the 8 bits
            // that waitpid reports.
            int failed = 0;
            for (int l = 0; l < lines; ++l)
                failed += door_call_log("line " + std::to_string(l) + " " + std::string(body, static_cast<char>('a' + w % 26))) != 0;
            // _exit keeps the child from running on into the parent's loop and the rest of the
            // tests, and from flushing output buffers it inherited.
            _exit(failed);
        }
        children.push_back(pid);
    }
    // The file is read only after all writers have been reaped, so no append is still under way.
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::ifstream in(path);
    std::string line;
    // Nodes count from 1, so row 0 stays unused.
    std::vector<std::vector<int>> seen(writers + 1, std::vector<int>(lines, 0));
    int count = 0;
    while (std::getline(in, line)) {
        ++count;
        // "<25-character stamp> node W line L <body>"
        std::istringstream words(line.substr(line.size() > 26 ? 26 : line.size()));
        std::string node_word, line_word;
        int w = 0, l = -1;
        words >> node_word >> w >> line_word >> l;
        // This also guards the indexing of `seen` below: a line cut off before its numbers leaves
        // w at 0 or l at -1 and stops here.
        ASSERT_TRUE(node_word == "node" && line_word == "line" && w >= 1 && w <= writers && l >= 0 && l < lines)
            << line.substr(0, 80);
        const std::string tail = " " + std::string(body, static_cast<char>('a' + w % 26));
        // Without this check a short line would make the subtraction below wrap round.
        ASSERT_GE(line.size(), tail.size());
        EXPECT_EQ(line.substr(line.size() - tail.size()), tail) << "writer " << w << " line " << l;
        ++seen[w][l];
    }
    // The total and the tally together rule out both lost and doubled lines: 50 * 20 = 1000, with
    // each pair seen once.
    EXPECT_EQ(count, writers * lines);
    for (int w = 1; w <= writers; ++w)
        for (int l = 0; l < lines; ++l) EXPECT_EQ(seen[w][l], 1) << "writer " << w << " line " << l;
    // rmdir takes only an empty folder, so the log goes first.
    std::remove(path.c_str());
    rmdir(folder);
}

} // namespace
