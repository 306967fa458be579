// The page's alert (PAGECMD) and the paging hours (PAGEHOURS) in whole
// calls: a remote caller on a pty, no sysop's terminal, so nobody answers.
// The alert program gets a reason full of shell syntax as one untouched
// argument; one that sleeps on is killed with all it started (also what
// left its group) at 10 s while the page, the door's end and all go on
// without it; a missing one leaves one call-log line; outside the hours no
// tone sounds and the not-available screen comes at once.
#include "remote_rig.h"

#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* clock_text = "1996-01-01 12:03:00";
const std::string notavail_end = "Press any key to continue";

// What a shell would run, were the reason ever handed to one: each leaves a
// file behind. (A ';' would end the reason: the rest is the door's stacked
// input; the caller's name brings one instead.)
const std::string shell_reason = "$(touch gone) && touch rb \"a  b\" 'c' `touch bq` {node}";

// Writes its arguments, its CORVCHAT_ environment and its stdin to argv.txt
// (whole, by a rename), then a line to stdout and one to stderr.
constexpr const char* argv_script = R"sh(#!/bin/sh
{
  for a in "$@"; do printf 'arg=%s\n' "$a"; done
  env | grep '^CORVCHAT_' | sort
  printf 'stdin=%s\n' "$(readlink /proc/$$/fd/0)"
} > argv.tmp
mv argv.tmp argv.txt
echo "alert sent for node $CORVCHAT_NODE"
echo "a warning" >&2
)sh";

// A notifier that hangs: the shell and a sleeping child in one group, the
// group's number in group.txt.
constexpr const char* sleeper_script = R"(#!/bin/sh
sleep 60 &
echo $$ > group.tmp
mv group.tmp group.txt
wait
)";

struct AlertCall {
    rig::TempDir dir;
    std::unique_ptr<rig::DoorProcess> door;
    std::vector<std::pair<std::string, std::string>> extra_env;

    void script(const char* name, const char* text)
    {
        dir.write(name, text);
        chmod(dir.path(name).c_str(), 0755);
    }

    void setup(const std::string& ctl_lines)
    {
        remote::write_setup(dir, remote::Conn::pty, "");
        // No RIP probe: its wait for an answer is no part of these calls.
        dir.write("door.ctl", dir.read("door.ctl") + "RIPCHECK OFF\r\n" + ctl_lines);
    }
    bool start(const std::string& ctl_lines, const char* clock = clock_text, bool fast = true)
    {
        setup(ctl_lines);
        return run(clock, fast);
    }
    bool run(const char* clock = clock_text, bool fast = true)
    {
        rig::DoorOptions o = rig::door_in(dir);
        o.line = rig::Line::pty;
        o.terminal = false;
        o.env = {{"CORVCHAT_CLOCK", clock}, {"CORVCHAT_TONE_LOG", dir.path("tones.txt")}, {"TZ", "UTC"}};
        if (fast) o.env.emplace_back("CORVCHAT_FAST", "1");
        for (const auto& e : extra_env) o.env.push_back(e);
        door = std::make_unique<rig::DoorProcess>(o);
        return door->started();
    }

    std::size_t mark() { return door->caller().bytes.size(); }
    bool caller_gets(std::string_view text, std::size_t from)
    {
        return door->wait_until([&] { return door->caller().since(from).find(text) != std::string::npos; },
                                rig::deadline_ms(), "\"" + std::string(text) + "\" in the caller's new bytes");
    }

    // Past the credits, the reason and its Enter; returns where the page's
    // bytes start, or npos.
    std::size_t page(std::string_view reason)
    {
        if (!caller_gets("[ENTER] to continue", 0)) return std::string::npos;
        std::size_t at = mark();
        door->caller_write("\r");
        if (!caller_gets("Enter a reason to chat :", at)) return std::string::npos;
        at = mark();
        door->caller_write(std::string(reason) + "\r");
        if (!caller_gets(reason, at)) return std::string::npos;
        return door->caller().bytes.find(reason, at) + reason.size();
    }

    // The "! " marks between the page's start and the not-available screen's end.
    int marks_before_notavail(std::size_t from)
    {
        const std::string page = door->caller().since(from);
        const std::size_t end = page.find(notavail_end);
        int n = 0;
        for (std::size_t at = page.find("! "); at < end; at = page.find("! ", at + 2)) ++n;
        return n;
    }

    std::vector<int> tones() const { return rig::tone_frequencies(dir.read("tones.txt")); }

    // The call log's events (time and node taken off) that contain word.
    std::vector<std::string> log_events(std::string_view word) const
    {
        std::vector<std::string> events;
        std::istringstream in(dir.read("corvchat.log"));
        for (std::string line; std::getline(in, line);) {
            const std::string stamp = "1996-01-01T12:03:00+00:00 node 1 ";
            if (line.find(word) == std::string::npos) continue;
            events.push_back(line.rfind(stamp, 0) == 0 ? line.substr(stamp.size()) : "unstamped: " + line);
        }
        return events;
    }

    bool log_has(const std::string& event, int ms)
    {
        return rig::wait_file_contains(dir.path("corvchat.log"), " node 1 " + event + "\n", ms);
    }

    bool ends_at_a_key(std::size_t from)
    {
        if (!caller_gets(notavail_end, from)) return false;
        door->caller_write("\r");
        return door->wait_exit(rig::deadline_ms()) && door->exit_code() == 0;
    }
};

// Members of a process group that still run (zombies waiting for init
// count as gone).
int live_members(int group)
{
    int n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = rig::read_file(entry.path().string() + "/stat");
        const std::size_t close = stat.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        int parent = 0, pgrp = 0;
        rest >> state >> parent >> pgrp;
        if (pgrp == group && state != "Z") ++n;
    }
    return n;
}

// No web gateway has left its URL in the run folder: the link is empty in
// the argument and the environment, and the call log says why, once.
TEST(PageAlert, WithoutAGatewayTheWebLinkIsEmptyAndTheLogSaysWhy)
{
    AlertCall call;
    rig::TempDir runtime;
    call.extra_env = {{"XDG_RUNTIME_DIR", runtime.path()}};
    call.script("argv.sh", argv_script);
    ASSERT_TRUE(call.start("PAGECMD ./argv.sh \"link={weburl}\"\r\n"));
    ASSERT_NE(call.page("Need help"), std::string::npos);
    ASSERT_TRUE(rig::wait_file_contains(call.dir.path("argv.txt"), "stdin=", rig::deadline_ms()));
    const std::string got = call.dir.read("argv.txt");
    EXPECT_NE(got.find("arg=link=\n"), std::string::npos) << got;
    EXPECT_NE(got.find("CORVCHAT_WEBURL=\n"), std::string::npos) << got;
    ASSERT_TRUE(call.log_has("pagecmd: a warning", rig::deadline_ms()));
    const std::vector<std::string> why = call.log_events("{weburl}");
    ASSERT_EQ(why.size(), 1u) << call.dir.read("corvchat.log");
    EXPECT_EQ(why[0].rfind("{weburl} is empty: no " + runtime.path("corvchat/web.url") + " (", 0), 0u) << why[0];
    EXPECT_FALSE(runtime.exists("corvchat/node1.webcode"));
}

TEST(PageAlert, ShellSyntaxInTheReasonIsOneUntouchedArgument)
{
    AlertCall call;
    call.script("argv.sh", argv_script);
    call.setup("PAGECMD ./argv.sh {reason} \"{user} on node {node}\" {time} {bbs} \"\" {x}\r\n");
    // A caller's name with a CP437 letter (89h, e with diaeresis) and a ';'.
    const std::string drop = call.dir.read("DOOR.SYS");
    ASSERT_NE(drop.find("Ann Lee\r\n"), std::string::npos);
    call.dir.write("DOOR.SYS", drop.substr(0, drop.find("Ann Lee")) + "Zo\x89 ;reboot" +
                                   drop.substr(drop.find("Ann Lee") + 7));
    ASSERT_TRUE(call.run());
    const std::size_t page = call.page(shell_reason);
    ASSERT_NE(page, std::string::npos);
    ASSERT_TRUE(rig::wait_file_contains(call.dir.path("argv.txt"), "stdin=", rig::deadline_ms()));
    const std::string user = "ZO\xc3\xab ;REBOOT";
    EXPECT_EQ(call.dir.read("argv.txt"), "arg=" + shell_reason + "\narg=" + user +
                                             " on node 1\n"
                                             "arg=1996-01-01T12:03:00+00:00\n"
                                             "arg=The Brannock BBS\n"
                                             "arg=\n"
                                             "arg={x}\n"
                                             "CORVCHAT_BBS=The Brannock BBS\n"
                                             "CORVCHAT_NODE=1\n"
                                             "CORVCHAT_REASON=" +
                                             shell_reason +
                                             "\n"
                                             "CORVCHAT_TIME=1996-01-01T12:03:00+00:00\n"
                                             "CORVCHAT_USER=" +
                                             user +
                                             "\n"
                                             "CORVCHAT_WEBURL=\n"
                                             "stdin=/dev/null\n");
    for (const char* ran : {"gone", "rb", "bq", "reboot"}) EXPECT_FALSE(call.dir.exists(ran)) << ran;
    ASSERT_TRUE(call.log_has("pagecmd: a warning", rig::deadline_ms())) << call.dir.read("corvchat.log");
    EXPECT_EQ(call.log_events("pagecmd"),
              (std::vector<std::string> {"pagecmd: alert sent for node 1", "pagecmd: a warning"}));
    EXPECT_EQ(call.dir.read("page.log"), "1/1/1996 12:3 ZO\x89 ;REBOOT " + shell_reason + "\r\n");
    EXPECT_TRUE(call.ends_at_a_key(page));
}

TEST(PageAlert, AHangingProgramIsKilledAtTenSecondsAndDelaysNothing)
{
    AlertCall call;
    call.script("sleeper.sh", sleeper_script);
    ASSERT_TRUE(call.start("PAGECMD ./sleeper.sh {reason}\r\n"));
    const std::size_t page = call.page("Anyone there?");
    ASSERT_NE(page, std::string::npos);
    ASSERT_TRUE(call.caller_gets(notavail_end, page));
    // The page ran its course as without PAGECMD, the program still running.
    EXPECT_EQ(call.marks_before_notavail(page), 9);
    EXPECT_EQ(call.tones(), std::vector<int>(9, 220));
    ASSERT_TRUE(rig::wait_file_contains(call.dir.path("group.txt"), "\n", rig::deadline_ms()));
    const int group = std::stoi(call.dir.read("group.txt"));
    EXPECT_EQ(live_members(group), 2);
    EXPECT_TRUE(call.log_events("pagecmd").empty());

    // The door ends without waiting for it, and the alert outlives the door.
    EXPECT_TRUE(call.ends_at_a_key(page));
    EXPECT_EQ(live_members(group), 2);

    ASSERT_TRUE(call.log_has("pagecmd killed: ./sleeper.sh still running after 10 s, with all it started",
                             rig::deadline_ms(15000)))
        << call.dir.read("corvchat.log");
    EXPECT_EQ(live_members(group), 0);
    EXPECT_EQ(call.log_events("pagecmd").size(), 1u) << call.dir.read("corvchat.log");
}

// The running "sleep 1004" processes that carry this mark in their
// environment (the door's environment, handed on to the alert program).
std::vector<int> marked_sleepers(const std::string& mark)
{
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string base = entry.path().string();
        if (rig::read_file(base + "/cmdline") != std::string("sleep\0" "1004\0", 11)) continue;
        const std::string stat = rig::read_file(base + "/stat");
        if (stat.find(") Z ") != std::string::npos) continue;
        if (rig::read_file(base + "/environ").find("CORV_TEST_MARK=" + mark + '\0') != std::string::npos)
            found.push_back(std::stoi(name));
    }
    return found;
}

// A program that leaves its group (setsid forks, and its child makes a
// session of its own) is still the watcher's: killed at 10 s like the rest.
TEST(PageAlert, WhatLeavesTheGroupIsKilledAtTenSecondsToo)
{
    AlertCall call;
    call.extra_env = {{"CORV_TEST_MARK", call.dir.path()}};
    ASSERT_TRUE(call.start("PAGECMD setsid sleep 1004\r\n"));
    const std::size_t page = call.page("Anyone there?");
    ASSERT_NE(page, std::string::npos);
    ASSERT_TRUE(call.caller_gets(notavail_end, page));
    const auto sleepers = [&] { return marked_sleepers(call.dir.path()); };
    const auto wait_for = [&](std::size_t n, int ms) {
        for (const long long end = rig::now_ms() + ms; sleepers().size() != n && rig::now_ms() < end;) usleep(20000);
        return sleepers().size() == n;
    };
    ASSERT_TRUE(wait_for(1, rig::deadline_ms())) << "sleep 1004 never ran";
    EXPECT_TRUE(call.ends_at_a_key(page));
    EXPECT_TRUE(wait_for(0, rig::deadline_ms(15000))) << "sleep 1004 outlived the limit";
    for (const int pid : sleepers()) kill(pid, SIGKILL); // what a failure left behind
}

TEST(PageAlert, AMissingProgramLeavesOneLine)
{
    AlertCall call;
    ASSERT_TRUE(call.start("PAGECMD corvchat-no-such-alert {reason}\r\n"));
    const std::size_t page = call.page("Hello sysop");
    ASSERT_NE(page, std::string::npos);
    EXPECT_TRUE(call.ends_at_a_key(page));
    EXPECT_EQ(call.marks_before_notavail(page), 9);
    EXPECT_EQ(call.tones(), std::vector<int>(9, 220));
    ASSERT_TRUE(call.log_has("pagecmd not started: corvchat-no-such-alert: No such file or directory",
                             rig::deadline_ms()))
        << call.dir.read("corvchat.log");
    EXPECT_EQ(call.log_events("pagecmd").size(), 1u) << call.dir.read("corvchat.log");
}

// Outside the hours the page is only logged. Those calls run on the real
// clock's delays: a nine-second page would miss the bound of the waits.
TEST(PageHoursCall, OutsideNoTonesNoAlertNotAvailableAtOnce)
{
    const struct {
        const char* hours;
        const char* clock;
        bool rings;
    } cases[] = {
        {"22:00-06:00", "1996-01-01 12:03:00", false},
        {"22:00-06:00", "1996-01-01 22:00:00", true},
        {"22:00-06:00", "1996-01-01 05:59:59", true},
        {"22:00-06:00", "1996-01-01 06:00:00", false},
        {"08:00-12:00, 12:30-12:03", "1996-01-01 12:03:00", false},
        {"08:00-12:00 , 12:30-12:04", "1996-01-01 12:03:00", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.hours) + " at " + c.clock);
        AlertCall call;
        call.script("argv.sh", argv_script);
        ASSERT_TRUE(call.start("PAGEHOURS " + std::string(c.hours) + "\r\nPAGECMD ./argv.sh {reason}\r\n", c.clock,
                               c.rings));
        const std::size_t page = call.page("Late call");
        ASSERT_NE(page, std::string::npos);
        EXPECT_TRUE(call.ends_at_a_key(page));
        EXPECT_EQ(call.marks_before_notavail(page), c.rings ? 9 : 0);
        EXPECT_EQ(call.tones(), std::vector<int>(c.rings ? 9 : 0, 220));
        const std::string time = std::string(c.clock).substr(11);
        const std::string stamp = "1/1/1996 " + std::to_string(std::stoi(time.substr(0, 2))) + ":" +
                                  std::to_string(std::stoi(time.substr(3, 2)));
        EXPECT_EQ(call.dir.read("page.log"), stamp + " ANN LEE Late call\r\n");
        const std::string outside = "page outside the paging hours (PAGEHOURS " + std::string(c.hours) + ")";
        const std::string log = call.dir.read("corvchat.log");
        EXPECT_EQ(log.find(" node 1 " + outside + "\n") != std::string::npos, !c.rings) << log;
        if (c.rings)
            EXPECT_TRUE(rig::wait_file_contains(call.dir.path("argv.txt"), "stdin=", rig::deadline_ms()));
        else
            EXPECT_FALSE(call.dir.exists("argv.txt"));
    }
}

} // namespace
