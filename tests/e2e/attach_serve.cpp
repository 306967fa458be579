// A door started as a BBS starts it serves its console: corvchat --attach in
// a tmux pane shows the credits as the local console has them, answers the
// page, chats in both colours, detaches, attaches again, and ends with the
// door. And who may attach, the modes, refused folders, stale sockets.
#include "attach_rig.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <grp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/cp437.h"
#include "host/run_folder.h"

namespace {

using attach_test::ServedCall;

// The pane against a screen dump of the door's console: every row's text,
// and of every cell the background, blink, and the foreground of a glyph.
void expect_pane_is(const rig::VtScreen& pane, const rig::ScreenDump& dump)
{
    ASSERT_TRUE(dump.ok);
    int wrong = 0;
    for (int r = 1; r <= 25 && wrong < 10; ++r) {
        EXPECT_EQ(pane.row_text(r), dump.row(r)) << "row " << r;
        for (int c = 1; c <= 80 && wrong < 10; ++c) {
            const rig::VtCell got = pane.cell(r, c);
            const int attr = dump.attr(r, c);
            const bool glyph = got.code != 0 && got.code != U' ';
            if (got.bg != ((attr >> 4) & 7) || got.blink != ((attr & 0x80) != 0) || (glyph && got.fg != (attr & 0x0F))) {
                ++wrong;
                ADD_FAILURE() << "row " << r << " col " << c << ": attribute " << std::hex << attr << std::dec
                              << ", the pane shows fg " << got.fg << " bg " << got.bg << " blink " << got.blink;
            }
        }
    }
}

// The credits screen as the local console has it: a door of the same setup
// ended there (SIGTERM draws nothing more), its final screen dump.
rig::ScreenDump credits_dump()
{
    ServedCall ref;
    if (!ref.start() || !ref.at_credits() || !ref.door->wait_blocked(rig::deadline_ms())) return {};
    ref.door->send_signal(SIGTERM);
    if (!ref.door->wait_exit(rig::deadline_ms())) return {};
    return rig::read_screen_dump(ref.dir.path("screen.txt"));
}

// The first row showing text, and that its cells from there have colour fg.
bool shows_in(const rig::VtScreen& s, std::string_view text, int fg)
{
    const int row = s.find_row(text);
    if (row == 0) return false;
    const int col = s.find_col(row, text);
    for (int i = 0; i < static_cast<int>(text.size()); ++i)
        if (s.cell(row, col + i).fg != fg) return false;
    return true;
}

bool pane_shows_in(const rig::TmuxSession& tmux, std::string_view text, int fg)
{
    for (long long until = rig::now_ms() + rig::deadline_ms(); rig::now_ms() < until; usleep(20000))
        if (shows_in(tmux.screen(), text, fg)) return true;
    ADD_FAILURE() << "the pane does not show \"" << text << "\" in colour " << fg << ":\n" << tmux.capture();
    return false;
}

TEST(AttachToADoor, CreditsPageChatDetachAgainAndTheEnd)
{
    RIG_REQUIRE_TMUX();
    const rig::ScreenDump credits = credits_dump();
    ASSERT_TRUE(credits.ok);

    ServedCall call;
    ASSERT_TRUE(call.start());
    ASSERT_TRUE(call.at_credits());
    ASSERT_TRUE(call.door->wait_blocked(rig::deadline_ms()));

    // The credits, cell for cell, status line included.
    rig::TmuxSession tmux;
    ASSERT_TRUE(attach_test::attach_in(tmux, call));
    ASSERT_TRUE(tmux.wait_for_text(credits.row(25), rig::deadline_ms())) << tmux.capture();
    ASSERT_TRUE(tmux.wait_for_text("[ENTER] to continue", rig::deadline_ms())) << tmux.capture();
    expect_pane_is(tmux.screen(), credits);

    // The caller pages; the pane shows the sysop's prompt and the tones ring.
    ASSERT_TRUE(call.to_reason());
    std::size_t at = call.mark();
    call.door->caller_write("Need help\r");
    ASSERT_TRUE(tmux.wait_for_text("Press any key to chat.", rig::deadline_ms())) << tmux.capture();
    ASSERT_TRUE(rig::wait_file_contains(call.tone_log(), "220 ", rig::deadline_ms()));

    // A key in the pane answers: it is the chat's first key.
    tmux.send_text("H");
    ASSERT_TRUE(call.caller_gets("You are in live chat", at));
    tmux.send_text("ello caller");
    ASSERT_TRUE(call.caller_gets("Hello caller", at));
    at = call.mark();
    call.door->caller_write("hi sysop");
    ASSERT_TRUE(call.caller_gets("hi sysop", at));
    EXPECT_TRUE(shows_in(call.caller().screen, "Hello caller", rig::pc::light_blue)) << call.caller().screen.text();
    EXPECT_TRUE(shows_in(call.caller().screen, "hi sysop", rig::pc::yellow)) << call.caller().screen.text();
    pane_shows_in(tmux, "Hello caller", rig::pc::light_blue);
    pane_shows_in(tmux, "hi sysop", rig::pc::yellow);

    // Ctrl-] leaves the door running.
    tmux.send_keys({"C-]"});
    ASSERT_TRUE(tmux.wait_exit(rig::deadline_ms())) << tmux.capture();
    EXPECT_EQ(tmux.exit_code(), 0);
    EXPECT_NE(tmux.capture().find("detached from node 1"), std::string::npos) << tmux.capture();
    EXPECT_EQ(tmux.stty_before(), tmux.stty_after());
    at = call.mark();
    call.door->caller_write(" again");
    ASSERT_TRUE(call.caller_gets(" again", at));
    EXPECT_FALSE(call.door->exited());

    // A second attach sees the screen as it is now.
    rig::TmuxSession second;
    ASSERT_TRUE(attach_test::attach_in(second, call, {"1"}));
    ASSERT_TRUE(second.wait_for_text("hi sysop again", rig::deadline_ms())) << second.capture();
    pane_shows_in(second, "Hello caller", rig::pc::light_blue);

    // The caller's ESC ends the door, and the client with it.
    call.door->caller_write("\x1B");
    ASSERT_TRUE(call.door->wait_exit(rig::deadline_ms()));
    EXPECT_EQ(call.door->exit_code(), 0);
    ASSERT_TRUE(second.wait_exit(rig::deadline_ms())) << second.capture();
    EXPECT_EQ(second.exit_code(), 0);
    EXPECT_NE(second.capture().find("node 1 ended"), std::string::npos) << second.capture();
    EXPECT_EQ(second.stty_before(), second.stty_after());
    struct stat st {};
    EXPECT_NE(lstat(call.socket_path().c_str(), &st), 0) << "the socket outlived the door";
}

// Two doors of one node number in one run folder, one paging: a client
// without a node number takes the paging one, by the flags the door sends.
TEST(AttachToADoor, WithoutANodeNumberThePagingDoorIsTaken)
{
    RIG_REQUIRE_TMUX();
    rig::TempDir runtime;
    const std::vector<std::pair<std::string, std::string>> shared {{"XDG_RUNTIME_DIR", runtime.path()}};
    ServedCall idle, paging;
    ASSERT_TRUE(idle.start("", shared));
    ASSERT_TRUE(idle.at_credits());
    ASSERT_TRUE(paging.start("", shared));
    ASSERT_TRUE(paging.to_reason());
    std::size_t at = paging.mark();
    paging.door->caller_write("Need help\r");
    ASSERT_TRUE(paging.caller_gets("! ", at));

    rig::TmuxSession tmux;
    ASSERT_TRUE(tmux.start({CORV_BINARY, "--attach"}, runtime.path(), shared));
    ASSERT_TRUE(tmux.wait_for_text("Press any key to chat.", rig::deadline_ms())) << tmux.capture();
    tmux.send_text("x");
    EXPECT_TRUE(paging.caller_gets("You are in live chat", at));
    at = idle.mark();
    idle.door->caller_write("\r");
    EXPECT_TRUE(idle.caller_gets("Enter a reason to chat :", at)) << "the other door goes on by itself";
}

// A door with a terminal of its own keeps drawing there while a client is
// attached, and takes the client's keys as its own keyboard's.
TEST(AttachToADoor, ADoorWithItsOwnTerminalDrawsThereToo)
{
    RIG_REQUIRE_TMUX();
    rig::TempDir dir;
    rig::write_local_setup(dir);
    rig::TmuxSession local;
    ASSERT_TRUE(local.start({CORV_BINARY}, dir.path()));
    ASSERT_TRUE(local.wait_for_text("[ENTER] to continue", rig::deadline_ms())) << local.capture();
    rig::TmuxSession attached;
    ASSERT_TRUE(attached.start({CORV_BINARY, "--attach"}, dir.path()));
    ASSERT_TRUE(attached.wait_for_text("[ENTER] to continue", rig::deadline_ms())) << attached.capture();
    EXPECT_EQ(attached.screen().text(), local.screen().text());

    attached.send_keys({"Enter"});
    ASSERT_TRUE(local.wait_for_text("Enter a reason to chat :", rig::deadline_ms())) << local.capture();
    ASSERT_TRUE(attached.wait_for_text("Enter a reason to chat :", rig::deadline_ms())) << attached.capture();
    attached.send_text("typed over there");
    ASSERT_TRUE(local.wait_for_text("typed over there", rig::deadline_ms())) << local.capture();
    local.send_text(" and here");
    ASSERT_TRUE(attached.wait_for_text("typed over there and here", rig::deadline_ms())) << attached.capture();
    EXPECT_EQ(attached.screen().text(), local.screen().text());
}

// The client's words when it runs outside a terminal, and its exit code.
std::pair<int, std::string> run_client(const std::string& command)
{
    FILE* p = popen((command + " </dev/null 2>&1").c_str(), "r");
    if (!p) return {-1, ""};
    std::string text;
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) text.append(buf, n);
    const int status = pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

mode_t mode_of(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

TEST(AttachToADoor, ModesAndTheOwnUser)
{
    ServedCall call;
    ASSERT_TRUE(call.start());
    ASSERT_TRUE(call.at_credits());
    EXPECT_EQ(mode_of(call.run_folder()), 0700u);
    EXPECT_EQ(mode_of(call.socket_path()), 0600u);
    const int own = attach_test::raw_client(call.socket_path());
    EXPECT_GE(own, 0) << "the door's own user is let in";
    if (own >= 0) close(own);
}

// The check of the peer's credentials without root is in the host unit
// tests (through their credential seam); here a real process of another
// user is refused by the real door, which notes who it was.
TEST(AttachToADoor, AnotherUserIsKeptOutByTheModesThenByTheCredentials)
{
    if (geteuid() != 0) GTEST_SKIP() << "running a client as another user needs root";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running a client as another user needs setpriv";
    ServedCall call;
    ASSERT_TRUE(call.start());
    ASSERT_TRUE(call.at_credits());
    const std::string as_nobody = "setpriv --reuid=65534 --regid=65534 --clear-groups " +
                                  rig::shell_quote(CORV_BINARY) + " --attach 1 --dir " +
                                  rig::shell_quote(call.run_folder());
    ASSERT_EQ(chmod(call.dir.path().c_str(), 0755), 0);
    // The modes keep another user out; opened up, the peer check still does.
    const auto by_modes = run_client(as_nobody);
    EXPECT_EQ(by_modes.first, 1);
    EXPECT_NE(by_modes.second.find("permission denied"), std::string::npos) << by_modes.second;
    ASSERT_EQ(chmod(call.run_folder().c_str(), 0755), 0);
    ASSERT_EQ(chmod(call.socket_path().c_str(), 0666), 0);
    const auto by_credentials = run_client(as_nobody);
    EXPECT_EQ(by_credentials.first, 1);
    EXPECT_NE(by_credentials.second.find("may not attach"), std::string::npos) << by_credentials.second;
    EXPECT_TRUE(rig::wait_file_contains(call.dir.path("corvchat.log"), "console connection refused: uid 65534",
                                        rig::deadline_ms()))
        << rig::read_file(call.dir.path("corvchat.log"));
    // The door went on.
    const std::size_t at = call.mark();
    call.door->caller_write("\r");
    EXPECT_TRUE(call.caller_gets("Enter a reason to chat :", at));
}

// A socket of another user's, listening at path until the test ends: what
// it was sent is counted, for the test to read once it is closed.
struct ImpostorSocket {
    pid_t pid = -1;
    int report = -1; // the impostor writes "ready", then what it was sent

    ImpostorSocket(const std::string& path, uid_t uid, gid_t gid)
    {
        int fds[2];
        if (pipe(fds) != 0) return;
        pid = fork();
        if (pid == 0) {
            close(fds[0]);
            const gid_t groups[] = {gid};
            if (setgroups(1, groups) != 0 || setgid(gid) != 0 || setuid(uid) != 0) _exit(2);
            const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr {};
            addr.sun_family = AF_UNIX;
            std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
            if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) _exit(3);
            (void)!write(fds[1], "ready", 5);
            std::size_t got = 0;
            for (int c; (c = accept(fd, nullptr, nullptr)) >= 0; close(c)) {
                char buf[256];
                for (ssize_t n; (n = read(c, buf, sizeof buf)) > 0;) got += static_cast<std::size_t>(n);
                const std::string said = " " + std::to_string(got);
                (void)!write(fds[1], said.data(), said.size());
            }
            _exit(0);
        }
        close(fds[1]);
        report = fds[0];
    }
    ~ImpostorSocket()
    {
        if (pid > 0) kill(pid, SIGKILL);
        if (pid > 0) waitpid(pid, nullptr, 0);
        if (report >= 0) close(report);
    }
    bool ready()
    {
        char buf[5];
        return report >= 0 && read(report, buf, sizeof buf) == 5;
    }
    // What the impostor has reported since.
    std::string said()
    {
        std::string out;
        char buf[64];
        pollfd p {report, POLLIN, 0};
        while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN)) {
            const ssize_t n = read(report, buf, sizeof buf);
            if (n <= 0) break;
            out.append(buf, static_cast<std::size_t>(n));
        }
        return out;
    }
};

// A member of the door's console group cannot take a door's place: the
// sticky folder keeps him from removing its socket, and a socket of his
// own for a node no door serves is not trusted with the sysop's keys.
TEST(AttachToADoor, AGroupMemberCannotStandInForTheDoor)
{
    if (geteuid() != 0) GTEST_SKIP() << "a member of the group of another uid needs root to run as";
    if (access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "running a command as another user needs setpriv";
    RIG_REQUIRE_TMUX();
    ServedCall call;
    ASSERT_TRUE(call.start("CONSOLEGROUP nogroup\r\n"));
    ASSERT_TRUE(call.at_credits());
    EXPECT_EQ(mode_of(call.run_folder()), 01770u);
    ASSERT_EQ(chmod(call.dir.path().c_str(), 0755), 0);
    const std::string as_member = "setpriv --reuid=65534 --regid=65534 --clear-groups ";

    const auto removed = run_client(as_member + "rm -f " + rig::shell_quote(call.socket_path()));
    EXPECT_NE(removed.first, 0) << removed.second;
    const int own = attach_test::raw_client(call.socket_path());
    EXPECT_GE(own, 0) << "the door's socket went";
    if (own >= 0) close(own);

    const std::string fake = call.run_folder() + "/node2.sock";
    ImpostorSocket impostor(fake, 65534, 65534);
    ASSERT_TRUE(impostor.ready());
    const auto attach = run_client(rig::shell_quote(CORV_BINARY) + " --attach 2 --dir " +
                                   rig::shell_quote(call.run_folder()));
    EXPECT_EQ(attach.first, 1) << attach.second;
    EXPECT_NE(attach.second.find("not trusted: uid 65534 serves " + fake), std::string::npos)
        << attach.second;
    // It connected and said nothing at all.
    std::string said;
    EXPECT_TRUE(call.door->wait_until([&] { return (said += impostor.said()).find(' ') != std::string::npos; },
                                      rig::deadline_ms(), "the impostor's count"));
    EXPECT_EQ(said, " 0");

    // The monitor gives it no row and says why.
    rig::TmuxSession monitor;
    ASSERT_TRUE(monitor.start({CORV_BINARY, "--monitor", "--dir", call.run_folder()}, call.dir.path()));
    EXPECT_TRUE(monitor.wait_for_text("not trusted: uid 65534", rig::deadline_ms())) << monitor.capture();
    EXPECT_TRUE(call.door->wait_until([&] { return (said += impostor.said()).size() >= 4; }, rig::deadline_ms(),
                                      "the impostor's second count"));
    EXPECT_EQ(said, " 0 0") << "the monitor said something to it";
    ASSERT_TRUE(monitor.send_keys({"q"}));
    EXPECT_TRUE(monitor.wait_exit(rig::deadline_ms())) << monitor.capture();
}

TEST(AttachToADoor, AFolderOfAnotherOwnerIsRefusedAndTheCallGoesOn)
{
    ServedCall call;
    // root gives a folder away; anyone else finds one of root's.
    std::string folder = "/";
    if (geteuid() == 0) {
        folder = call.dir.path("theirs");
        ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
        ASSERT_EQ(chown(folder.c_str(), 65534, 65534), 0);
    }
    ASSERT_TRUE(call.start("CONSOLEDIR " + folder + "\r\n"));
    ASSERT_TRUE(call.to_reason()) << "the call goes on without a socket";
    EXPECT_NE(call.door->stderr_text().find("console folder " + folder + " refused: it is owned by another user"),
              std::string::npos)
        << call.door->stderr_text();
    struct stat st {};
    EXPECT_NE(lstat((folder == "/" ? "/node1.sock" : folder + "/node1.sock").c_str(), &st), 0);
}

// A socket file left where nobody listens, as a killed door leaves it.
void leave_stale_socket(const std::string& dir, const std::string& path)
{
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    close(fd);
}

TEST(AttachToADoor, StaleSocketsAreReplacedALiveOneIsNotStolen)
{
    {
        ServedCall call;
        leave_stale_socket(call.run_folder(), call.socket_path());
        ASSERT_TRUE(call.start());
        ASSERT_TRUE(call.at_credits());
        const int fd = attach_test::raw_client(call.socket_path());
        EXPECT_GE(fd, 0) << "the stale socket was not replaced";
        if (fd >= 0) close(fd);
    }
    {
        // SIGKILL runs no end at all: the next start finds the socket and
        // replaces it.
        ServedCall call;
        ASSERT_TRUE(call.start());
        ASSERT_TRUE(call.at_credits());
        call.door->send_signal(SIGKILL);
        ASSERT_TRUE(call.door->wait_exit(rig::deadline_ms()));
        struct stat st {};
        ASSERT_EQ(lstat(call.socket_path().c_str(), &st), 0);
        ASSERT_TRUE(call.restart());
        ASSERT_TRUE(call.at_credits());
        const int fd = attach_test::raw_client(call.socket_path());
        EXPECT_GE(fd, 0) << "the killed door's socket was not replaced";
        if (fd >= 0) close(fd);
        EXPECT_EQ(call.door->stderr_text().find("another door"), std::string::npos) << call.door->stderr_text();
    }
    {
        ServedCall call;
        ASSERT_EQ(mkdir(call.run_folder().c_str(), 0700), 0);
        ConsoleSocket other;
        std::string why;
        ASSERT_TRUE(host_console_listen(call.run_folder(), 1, "", other, why)) << why;
        ASSERT_TRUE(call.start());
        ASSERT_TRUE(call.at_credits());
        const std::string own = call.run_folder() + "/node1-" + std::to_string(call.door->pid()) + ".sock";
        EXPECT_NE(call.door->stderr_text().find("another door serves node 1"), std::string::npos)
            << call.door->stderr_text();
        EXPECT_NE(call.door->stderr_text().find(own), std::string::npos) << call.door->stderr_text();
        const int fd = attach_test::raw_client(own);
        EXPECT_GE(fd, 0);
        if (fd >= 0) close(fd);
        struct stat st {};
        EXPECT_EQ(lstat(call.socket_path().c_str(), &st), 0) << "the other door's socket was taken";
        host_console_close(other);
    }
}

} // namespace
