// The run folder and its console sockets: which folder, its modes, folders
// refused, a stale socket replaced, a live one left to its door, and who may
// connect.
#include <ostream>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <grp.h>
#include <poll.h>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/console_protocol.h"
#include "host/attach_client.h"
#include "host/facts.h"
#include "host/monitor_client.h"
#include "host/run_folder.h"
#include "rig/temp_dir.h"

namespace {

// The same ids serve as a foreign folder's owner and as the user a Stranger becomes. The refusal
// test looks for the text "uid 65534", so a change here must be made there too.
constexpr uid_t nobody = 65534;
constexpr gid_t nogroup = 65534;

// Sets or removes an environment variable for one test.
struct EnvVar {
    std::string name;
    // No value means the variable was not set at all, which is kept apart from set but empty, so
    // the destructor knows whether to put it back or remove it.
    std::optional<std::string> old;
    EnvVar(std::string n, const char* value) : name(std::move(n))
    {
        // Copied into a string before setenv runs, since the pointer from getenv may no longer
        // hold the old value afterwards.
        if (const char* v = std::getenv(name.c_str())) old = v;
        if (value) setenv(name.c_str(), value, 1);
        else unsetenv(name.c_str());
    }
    ~EnvVar()
    {
        if (old) setenv(name.c_str(), old->c_str(), 1);
        else unsetenv(name.c_str());
    }
};

// Uses lstat, so a symbolic link would be judged itself and not its target. The mask keeps the
// setuid, setgid and sticky bits as well, so a folder with setgid reads 02700 and fails a
// comparison with 0700.
mode_t mode_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_mode & 07777;
}

gid_t group_of(const std::string& path)
{
    struct stat st {};
    EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
    return st.st_gid;
}

// The effective group's name, since a process without root may give its files to that group. Empty
// when the group database has no entry for the id.
std::string own_group_name()
{
    group* g = getgrgid(getegid());
    return g ? g->gr_name : "";
}

// A socket listening at path, as a door's is; -1 when it cannot be made.
int listen_at(const std::string& path)
{
    int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0) return -1;
    sockaddr_un addr {};
    addr.sun_family = AF_UNIX;
    // The path must fit sun_path together with its ending zero; a longer one would be cut and
    // bound under another name.
    std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", path.c_str());
    // bind makes the socket file and fails when the path already exists, so the path must be free
    // beforehand.
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 1) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// A bound, listening socket whose door was killed: the file stays.
void leave_stale_socket(const std::string& path)
{
    const int fd = listen_at(path);
    // A failed ASSERT returns from this helper only; the calling test records the failure and goes
    // on.
    ASSERT_GE(fd, 0);
    // Closing does not unlink the file. A later connect finds it but is refused, and that is what
    // marks a socket as stale.
    close(fd);
}

// A folder given as argument wins even while XDG_RUNTIME_DIR is set. An empty variable counts the
// same as a missing one: both lead to the /tmp name, which for effective uid 1000 is
// /tmp/corvchat-1000.
TEST(RunFolder, ChosenByConsoledirThenRuntimeDirThenTmp)
{
    {
        EnvVar runtime("XDG_RUNTIME_DIR", "/run/user/1234");
        EXPECT_EQ(host_run_folder("/srv/bbs/consoles"), "/srv/bbs/consoles");
        EXPECT_EQ(host_run_folder(""), "/run/user/1234/corvchat");
    }
    {
        EnvVar runtime("XDG_RUNTIME_DIR", "");
        EXPECT_EQ(host_run_folder(""), "/tmp/corvchat-" + std::to_string(geteuid()));
    }
    EnvVar runtime("XDG_RUNTIME_DIR", nullptr);
    EXPECT_EQ(host_run_folder(""), "/tmp/corvchat-" + std::to_string(geteuid()));
}

TEST(RunFolder, MadeWithItsModeWhateverTheUmask)
{
    rig::TempDir tmp;
    const mode_t old = umask(0);
    std::string why;
    EXPECT_TRUE(host_run_folder_prepare(tmp.path("plain"), "", why)) << why;
    EXPECT_EQ(mode_of(tmp.path("plain")), 0700u);
    const std::string group = own_group_name();
    ASSERT_FALSE(group.empty());
    EXPECT_TRUE(host_run_folder_prepare(tmp.path("grouped"), group, why)) << why;
    // Sticky: a member of the group cannot remove a door's socket.
    EXPECT_EQ(mode_of(tmp.path("grouped")), 01770u);
    EXPECT_EQ(group_of(tmp.path("grouped")), getegid());
    // A group folder made before (by hand, without the bit) gets it too.
    ASSERT_EQ(mkdir(tmp.path("by_hand").c_str(), 0770), 0);
    EXPECT_TRUE(host_run_folder_prepare(tmp.path("by_hand"), group, why)) << why;
    EXPECT_EQ(mode_of(tmp.path("by_hand")), 01770u);
    umask(old);
    // Made once, taken as it is the next time.
    EXPECT_TRUE(host_run_folder_prepare(tmp.path("plain"), "", why)) << why;
    EXPECT_FALSE(host_run_folder_prepare(tmp.path("plain"), "no-such-group-here", why));
    EXPECT_NE(why.find("no-such-group-here"), std::string::npos) << why;
}

struct RefusedCase {
    const char* name;
    mode_t mode;          // of an existing folder; 0: a file, 1: a symbolic link
    // "*" stands for the group the test runs under, which is looked up in the test body.
    const char* group;
    const char* reason;
};
// The case by its name in test output, not by its bytes.
void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RefusedFolders : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedFolders, AreNamedWithTheReason)
{
    const RefusedCase& c = GetParam();
    rig::TempDir tmp;
    const std::string dir = tmp.path("run");
    // The mode picks what is put at the path. The link points to the temporary folder, a real one,
    // so the refusal is about the link and not about a missing target.
    if (c.mode == 0) tmp.write("run", "x");
    else if (c.mode == 1) ASSERT_EQ(symlink(tmp.path().c_str(), dir.c_str()), 0);
    else {
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        // mkdir filters its mode through the umask: 0757 under 022 would become 0755, and the case
        // would no longer be writable by others. chmod sets the bits exactly.
        ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    }
    std::string group = c.group;
    if (group == "*") group = own_group_name();
    std::string why;
    EXPECT_FALSE(host_run_folder_prepare(dir, group, why));
    EXPECT_NE(why.find(dir), std::string::npos) << why;
    EXPECT_NE(why.find(c.reason), std::string::npos) << why;
}

// Each case isolates one rule. 0757 lets others write but not the group; 0777 with a group shows
// that naming one excuses the group's write bit only; 0770 is refused here because no group is
// named, while the same mode is right when one is.
INSTANTIATE_TEST_SUITE_P(RunFolder, RefusedFolders,
                         ::testing::Values(RefusedCase {"others_write", 0757, "", "others may write"},
                                           RefusedCase {"others_write_with_group", 0777, "*", "others may write"},
                                           RefusedCase {"group_write", 0770, "", "its group may write"},
                                           RefusedCase {"a_file", 0, "", "not a folder"},
                                           RefusedCase {"a_link", 1, "", "symbolic link"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(RunFolder, OneOfAnotherOwnerIsRefused)
{
    rig::TempDir tmp;
    // Without root no folder can be given to another user, so the root folder, normally owned by
    // root, stands in. With root, a folder of mode 0700 is handed over, leaving its owner as the
    // only ground for refusal.
    std::string dir = "/";
    if (geteuid() == 0) {
        dir = tmp.path("theirs");
        ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
        ASSERT_EQ(chown(dir.c_str(), nobody, nogroup), 0);
    }
    std::string why;
    EXPECT_FALSE(host_run_folder_prepare(dir, "", why));
    EXPECT_NE(why.find("owned by another user"), std::string::npos) << why;
    EXPECT_NE(why.find(dir), std::string::npos) << why;
}

// A folder root made for the console group, as the Debian package makes
// /run/corvchat, tried by a door of another user who is in that group.
struct RootsFolderCase {
    const char* name;
    mode_t mode;
    const char* group; // CONSOLEGROUP
    const char* refusal; // nullptr: the door takes the folder and listens there
};
void PrintTo(const RootsFolderCase& c, std::ostream* os) { *os << c.name; }

class RootsFolder : public ::testing::TestWithParam<RootsFolderCase> {};

// What `step` answers when run as nobody (in nogroup), in a child.
std::string answer_as_nobody(const std::function<std::string()>& step)
{
    int pipefd[2];
    if (pipe(pipefd) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
        close(pipefd[0]);
        const gid_t groups[] = {nogroup};
        if (setgroups(1, groups) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0) _exit(2);
        const std::string answer = step();
        (void)!write(pipefd[1], answer.data(), answer.size());
        _exit(0);
    }
    close(pipefd[1]);
    std::string out;
    char buf[512];
    ssize_t n;
    while ((n = read(pipefd[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
    close(pipefd[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return out;
}

// What a door run as nobody (in nogroup) got: "listening", or why not.
std::string prepare_and_listen_as_nobody(const std::string& dir, const std::string& group)
{
    return answer_as_nobody([&] {
        std::string why;
        ConsoleSocket s;
        std::string answer = "listening";
        if (!host_run_folder_prepare(dir, group, why) || !host_console_listen(dir, 1, group, s, why)) answer = why;
        host_console_close(s);
        return answer;
    });
}

TEST_P(RootsFolder, IsTakenWhenStickyAndOfTheConsoleGroup)
{
    if (geteuid() != 0) GTEST_SKIP() << "a folder of root tried by another user needs root to make";
    const RootsFolderCase& c = GetParam();
    rig::TempDir tmp;
    ASSERT_EQ(chmod(tmp.path().c_str(), 0711), 0);
    const std::string dir = tmp.path("run");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chown(dir.c_str(), 0, nogroup), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.mode), 0);
    const std::string answer = prepare_and_listen_as_nobody(dir, c.group);
    if (!c.refusal) EXPECT_EQ(answer, "listening");
    else EXPECT_NE(answer.find(c.refusal), std::string::npos) << answer;
    // Only root sets this folder's mode.
    EXPECT_EQ(mode_of(dir), c.mode);
}

INSTANTIATE_TEST_SUITE_P(
    RunFolder, RootsFolder,
    ::testing::Values(RootsFolderCase {"sticky_of_the_group", 01770, "nogroup", nullptr},
                      RootsFolderCase {"not_sticky", 0770, "nogroup", "owned by another user (uid 0)"},
                      RootsFolderCase {"no_consolegroup", 01770, "", "owned by another user (uid 0)"},
                      RootsFolderCase {"another_group", 01770, "root", "owned by another user (uid 0)"},
                      RootsFolderCase {"others_write", 01777, "nogroup", "others may write"}),
    [](const auto& info) { return std::string(info.param.name); });

// Root's folder takes the door, but another user's clients would refuse a
// door of nobody there: --check says so, and says nothing in its own folder.
TEST(RunFolder, TrustNoteForADoorInAnotherUsersFolder)
{
    if (geteuid() != 0) GTEST_SKIP() << "a folder of root tried by another user needs root to make";
    rig::TempDir tmp;
    ASSERT_EQ(chmod(tmp.path().c_str(), 0711), 0);
    const std::string dir = tmp.path("run");
    ASSERT_EQ(mkdir(dir.c_str(), 01770), 0);
    ASSERT_EQ(chown(dir.c_str(), 0, nogroup), 0);
    const std::string note = answer_as_nobody([&] { return host_run_folder_trust_note(dir); });
    EXPECT_NE(note.find("uid 0's"), std::string::npos) << note;
    EXPECT_NE(note.find("(uid 65534)"), std::string::npos) << note;
    ASSERT_EQ(chown(dir.c_str(), nobody, nogroup), 0);
    EXPECT_EQ(answer_as_nobody([&] { return host_run_folder_trust_note(dir); }), "");
    EXPECT_EQ(host_run_folder_trust_note(dir), "") << "root's doors are trusted anywhere";
}

TEST(RunFolder, ADoorOfTheFoldersOwnerKeepsItsStickyBit)
{
    rig::TempDir tmp;
    const std::string dir = tmp.path("run");
    ASSERT_EQ(mkdir(dir.c_str(), 0700), 0);
    ASSERT_EQ(chmod(dir.c_str(), 01770), 0);
    const std::string group = own_group_name();
    ASSERT_FALSE(group.empty());
    std::string why;
    EXPECT_TRUE(host_run_folder_prepare(dir, group, why)) << why;
    EXPECT_EQ(mode_of(dir), 01770u);
}

TEST(RunFolder, AClientTrustsNoFolderOthersMayWriteTo)
{
    rig::TempDir tmp;
    std::string why;
    const std::string own = tmp.path("own");
    ASSERT_TRUE(host_run_folder_prepare(own, "", why)) << why;
    // The second argument says whether the folder must belong to this user. The calls below show
    // that false waives the owner check but not the one on write access for others.
    EXPECT_TRUE(host_run_folder_trusted(own, true, why)) << why;

    const std::string open_to_all = tmp.path("open");
    ASSERT_EQ(mkdir(open_to_all.c_str(), 0700), 0);
    ASSERT_EQ(chmod(open_to_all.c_str(), 0777), 0);
    EXPECT_FALSE(host_run_folder_trusted(open_to_all, false, why));
    EXPECT_NE(why.find("others may write"), std::string::npos) << why;

    EXPECT_FALSE(host_run_folder_trusted(tmp.path("missing"), false, why));
    EXPECT_NE(why.find(tmp.path("missing")), std::string::npos) << why;

    // Another user's folder: trusted only when named (--dir), never as the
    // default, which is this user's own.
    if (geteuid() != 0) GTEST_SKIP() << "a folder of another user needs root to make";
    const std::string theirs = tmp.path("theirs");
    // Neither group nor others may write with 0750, so the two calls below differ only by the
    // owner rule.
    ASSERT_EQ(mkdir(theirs.c_str(), 0750), 0);
    ASSERT_EQ(chown(theirs.c_str(), nobody, nogroup), 0);
    EXPECT_TRUE(host_run_folder_trusted(theirs, false, why)) << why;
    EXPECT_FALSE(host_run_folder_trusted(theirs, true, why));
    EXPECT_NE(why.find("owned by another user"), std::string::npos) << why;
}

struct Folder {
    rig::TempDir tmp;
    // Its initialiser calls tmp.path, so tmp must stay declared before it; members are built in
    // the order of declaration.
    std::string dir = tmp.path("run");
    Folder()
    {
        std::string why;
        EXPECT_TRUE(host_run_folder_prepare(dir, "", why)) << why;
    }
    std::string sock(int node) const { return dir + "/node" + std::to_string(node) + ".sock"; }
};

TEST(ConsoleSocket, ListensAtNodeNWithMode0600AndIsRemovedAtTheEnd)
{
    Folder f;
    ConsoleSocket s;
    std::string why;
    ASSERT_TRUE(host_console_listen(f.dir, 3, "", s, why)) << why;
    EXPECT_EQ(s.path, f.sock(3));
    EXPECT_TRUE(s.note.empty());
    EXPECT_EQ(mode_of(s.path), 0600u);
    struct stat st {};
    ASSERT_EQ(lstat(s.path.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_NE(fcntl(s.fd, F_GETFD) & FD_CLOEXEC, 0);
    // The accept below relies on this flag: with nobody waiting, a blocking socket would hang the
    // test there.
    EXPECT_NE(fcntl(s.fd, F_GETFL) & O_NONBLOCK, 0);
    // A return of -1 has two meanings, told apart by why: empty when no one is waiting, filled
    // when a peer was refused. accept_one builds on this.
    EXPECT_EQ(host_console_accept(s, why), -1); // nobody waits: no block, no refusal
    EXPECT_TRUE(why.empty());

    std::vector<ConsoleNode> nodes;
    ASSERT_TRUE(host_console_list(f.dir, nodes, why));
    ASSERT_EQ(nodes.size(), 1u);
    EXPECT_EQ(nodes[0].node, 3);
    EXPECT_EQ(nodes[0].path, s.path);

    host_console_close(s);
    // Asks by the expected path instead of s.path, so the check does not depend on what closing
    // leaves in s.
    EXPECT_EQ(access(f.sock(3).c_str(), F_OK), -1);
    EXPECT_EQ(s.fd, -1);
}

TEST(ConsoleSocket, WithAGroupTheSocketIs0660AndTheGroups)
{
    rig::TempDir tmp;
    const std::string dir = tmp.path("run");
    const std::string group = own_group_name();
    std::string why;
    ASSERT_TRUE(host_run_folder_prepare(dir, group, why)) << why;
    ConsoleSocket s;
    ASSERT_TRUE(host_console_listen(dir, 1, group, s, why)) << why;
    EXPECT_EQ(mode_of(s.path), 0660u);
    EXPECT_EQ(group_of(s.path), getegid());
    host_console_close(s);
}

TEST(ConsoleSocket, AStaleSocketIsReplaced)
{
    Folder f;
    leave_stale_socket(f.sock(1));
    ConsoleSocket s;
    std::string why;
    ASSERT_TRUE(host_console_listen(f.dir, 1, "", s, why)) << why;
    EXPECT_EQ(s.path, f.sock(1));
    EXPECT_TRUE(s.note.empty()) << s.note;
    std::string cwhy;
    // The kernel completes a connect from the listen queue, so this succeeds without an accept and
    // proves that a live socket has taken the stale one's place.
    const int c = host_console_connect(f.sock(1), cwhy);
    EXPECT_GE(c, 0) << cwhy;
    if (c >= 0) close(c);
    host_console_close(s);
}

// A killed second door's node<N>-<pid>.sock goes at the node's next start;
// a live one, and another node's, stay.
TEST(ConsoleSocket, AKilledSecondDoorsSocketGoesAtTheNextStart)
{
    Folder f;
    // The pids in these names are made up. The three files differ in node number and in whether
    // something listens, and only the first is both of node 3 and dead.
    const std::string dead = f.dir + "/node3-99991.sock";
    const std::string other_node = f.dir + "/node5-99992.sock";
    const std::string live = f.dir + "/node3-99993.sock";
    leave_stale_socket(dead);
    leave_stale_socket(other_node);
    // A second door of the node that still runs: its socket listens.
    const int live_fd = listen_at(live);
    ASSERT_GE(live_fd, 0);

    ConsoleSocket s;
    std::string why;
    ASSERT_TRUE(host_console_listen(f.dir, 3, "", s, why)) << why;
    EXPECT_EQ(s.path, f.sock(3));
    struct stat st {};
    EXPECT_NE(lstat(dead.c_str(), &st), 0) << "the killed door's socket is still there";
    EXPECT_EQ(lstat(live.c_str(), &st), 0) << "a live door's socket was taken away";
    EXPECT_EQ(lstat(other_node.c_str(), &st), 0) << "another node's socket was swept";
    host_console_close(s);
    // Held open until here, since closing it earlier would turn the live socket into a stale one.
    close(live_fd);
}

TEST(ConsoleSocket, ALiveOneIsNotStolen)
{
    Folder f;
    ConsoleSocket first, second;
    std::string why;
    ASSERT_TRUE(host_console_listen(f.dir, 2, "", first, why)) << why;
    ASSERT_TRUE(host_console_listen(f.dir, 2, "", second, why)) << why;
    // The second socket falls back to a name with the process id: pid 4242 would give
    // node2-4242.sock. Both sockets belong to this test process, so getpid gives the id for the
    // name.
    const std::string own = f.dir + "/node2-" + std::to_string(getpid()) + ".sock";
    EXPECT_EQ(second.path, own);
    EXPECT_NE(second.note.find(f.sock(2)), std::string::npos) << second.note;
    EXPECT_NE(second.note.find(own), std::string::npos) << second.note;

    std::vector<ConsoleNode> nodes;
    ASSERT_TRUE(host_console_list(f.dir, nodes, why));
    // The list puts the plain name first, with pid 0 for a name that carries none, and the name
    // with a pid after it.
    ASSERT_EQ(nodes.size(), 2u);
    EXPECT_EQ(nodes[0].path, f.sock(2));
    EXPECT_EQ(nodes[0].pid, 0);
    EXPECT_EQ(nodes[1].path, own);
    EXPECT_EQ(nodes[1].pid, getpid());

    // The second's end leaves the first's socket, which still answers.
    host_console_close(second);
    // Connecting comes first so that the connection is already queued when the accept, which does
    // not wait, looks for it.
    int c = host_console_connect(f.sock(2), why);
    EXPECT_GE(c, 0) << why;
    EXPECT_GE(host_console_accept(first, why), 0) << why;
    if (c >= 0) close(c);
    host_console_close(first);
}

// A socket file a later door bound in its place is not removed by the end
// of the one before.
TEST(ConsoleSocket, TheEndRemovesOnlyItsOwnFile)
{
    Folder f;
    ConsoleSocket s;
    std::string why;
    ASSERT_TRUE(host_console_listen(f.dir, 4, "", s, why)) << why;
    ASSERT_EQ(unlink(s.path.c_str()), 0);
    // The path now holds another file while s still has its old socket open. The same name alone
    // must not be enough for the close below to remove it.
    leave_stale_socket(s.path);
    host_console_close(s);
    EXPECT_EQ(access(f.sock(4).c_str(), F_OK), 0);
}

// No file at the path and a file with no listener are different failures and need different words.
// A missing folder makes the listing fail, with the folder named in the reason.
TEST(ConsoleSocket, ConnectSaysWhyItFailed)
{
    Folder f;
    std::string why;
    EXPECT_EQ(host_console_connect(f.sock(7), why), -1);
    EXPECT_NE(why.find("no such node"), std::string::npos) << why;
    leave_stale_socket(f.sock(8));
    EXPECT_EQ(host_console_connect(f.sock(8), why), -1);
    EXPECT_NE(why.find("refused"), std::string::npos) << why;
    std::vector<ConsoleNode> nodes;
    EXPECT_FALSE(host_console_list(f.dir + "/missing", nodes, why));
    EXPECT_NE(why.find(f.dir + "/missing"), std::string::npos) << why;
}

struct PeerCase {
    const char* name;
    uid_t uid;
    std::vector<gid_t> groups;
    // Set to none when no console group is configured.
    gid_t console_group;
    bool allowed;
};
// The case by its name in test output, not by its bytes.
void PrintTo(const PeerCase& c, std::ostream* os) { *os << c.name; }

class PeerRule : public ::testing::TestWithParam<PeerCase> {};

TEST_P(PeerRule, OwnUserRootOrTheConsoleGroup)
{
    const PeerCase& c = GetParam();
    // The door's own user is fixed at 1000, so the uids in the table are to be read against that
    // number.
    EXPECT_EQ(host_peer_allowed(c.uid, c.groups, 1000, c.console_group), c.allowed);
}

// The largest gid value, which system calls such as chown take as "leave unchanged", so it does
// not collide with a real group.
constexpr gid_t none = static_cast<gid_t>(-1);

// other_user carries gid 1000, the same number as the door's uid, and must still be refused: uids
// are not to be matched against groups. With console group 50, a peer passes whether 50 is its
// only group or a further one, while 51 does not match.
INSTANTIATE_TEST_SUITE_P(ConsoleSocket, PeerRule,
                         ::testing::Values(PeerCase {"own_user", 1000, {1000}, none, true},
                                           PeerCase {"root", 0, {0}, none, true},
                                           PeerCase {"other_user", 1001, {1001, 1000}, none, false},
                                           PeerCase {"other_user_in_group", 1001, {1001, 50}, 50, true},
                                           PeerCase {"other_user_primary_group", 1001, {50}, 50, true},
                                           PeerCase {"other_user_not_in_group", 1001, {1001, 51}, 50, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A process of another user connects; what it got (the door's refusal, or
// a connection the door closed) is read back once the door has answered.
struct Stranger {
    pid_t pid = -1;
    int result = -1;

    explicit Stranger(const std::string& path)
    {
        int pipefd[2];
        if (pipe(pipefd) != 0) return;
        // The child must leave through _exit on each path. Returning would run the rest of the
        // test a second time, along with the destructors of the parent's objects.
        pid = fork();
        if (pid == 0) {
            close(pipefd[0]);
            const gid_t groups[] = {nogroup};
            // The groups go first, because after setuid the process lacks the right to change
            // them. Without setgroups the child would keep root's extra groups, and the door's
            // group check could see those.
            if (setgroups(1, groups) != 0 || setgid(nogroup) != 0 || setuid(nobody) != 0) _exit(2);
            std::string why;
            int fd = host_console_connect(path, why);
            std::string answer = "connect failed: " + why;
            if (fd >= 0) {
                pollfd p {fd, POLLIN, 0};
                // connect can succeed before the door has accepted, so the verdict is known only
                // when bytes or an end arrive, or five seconds pass.
                poll(&p, 1, 5000);
                char buf[512];
                ssize_t n = read(fd, buf, sizeof buf);
                DoorReader reader;
                DoorInput in;
                if (n > 0)
                    proto_read_door(reader, reinterpret_cast<std::uint8_t*>(buf), static_cast<std::size_t>(n), in);
                // A parsed refusal comes first, then an end without bytes as "closed". Anything
                // else, a failed read included, is reported as "connected".
                answer = in.refused ? "refused: " + in.why : n == 0 ? "closed" : "connected";
            }
            (void)!write(pipefd[1], answer.data(), answer.size());
            _exit(0);
        }
        // The parent must drop its copy of the write end, or the read loop in answer() would not
        // see an end after the child exits.
        close(pipefd[1]);
        result = pipefd[0];
    }

    // Call once, and after accept_one: it blocks until the child exits, and the child itself waits
    // for the door, which is this same process. It closes the pipe and reaps the child.
    std::string answer()
    {
        std::string out;
        char buf[512];
        ssize_t n;
        while ((n = read(result, buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
        close(result);
        int status = 0;
        waitpid(pid, &status, 0);
        return out;
    }
};

// The door's side: waits for the stranger's connection and takes it.
int accept_one(const ConsoleSocket& s, std::string& why)
{
    why.clear();
    // Up to 500 waits of 10 ms, about five seconds. The loop stops early on a connection or on a
    // refusal, which shows as a filled why.
    for (int i = 0; i < 500; ++i) {
        pollfd p {s.fd, POLLIN, 0};
        poll(&p, 1, 10);
        int fd = host_console_accept(s, why);
        if (fd >= 0 || !why.empty()) return fd;
    }
    // Time ran out: -1 with an empty why, unlike a refusal.
    return -1;
}

// The folder and socket are opened up to everyone here, so that the
// credential check alone decides.
TEST(ConsoleSocket, APeerOfAnotherUserIsRefusedUnlessInTheGroup)
{
    if (geteuid() != 0) GTEST_SKIP() << "connecting as another user needs root";
    Folder f;
    ConsoleSocket s;
    std::string why;
    ASSERT_TRUE(host_console_listen(f.dir, 5, "", s, why)) << why;
    // 0711 lets others pass through the folders without listing or writing, and connecting needs
    // write permission on the socket file, hence 0666 there. Otherwise the file system would stop
    // the stranger before the door saw its credentials.
    ASSERT_EQ(chmod(f.tmp.path().c_str(), 0711), 0);
    ASSERT_EQ(chmod(f.dir.c_str(), 0711), 0);
    ASSERT_EQ(chmod(s.path.c_str(), 0666), 0);

    Stranger stranger(s.path);
    ASSERT_GT(stranger.pid, 0);
    EXPECT_EQ(accept_one(s, why), -1);
    EXPECT_NE(why.find("uid 65534"), std::string::npos) << why;
    const std::string answer = stranger.answer();
    // rfind with position 0 matches only at the start, so this is a test for the prefix.
    EXPECT_EQ(answer.rfind("refused: ", 0), 0u) << answer;
    host_console_close(s);

    // With CONSOLEGROUP naming a group the peer is in, it may attach.
    ConsoleSocket g;
    // The group database must know "nogroup" under gid 65534, the one group a Stranger keeps.
    ASSERT_TRUE(host_console_listen(f.dir, 6, "nogroup", g, why)) << why;
    ASSERT_EQ(chmod(g.path.c_str(), 0666), 0);
    Stranger member(g.path);
    ASSERT_GT(member.pid, 0);
    const int fd = accept_one(g, why);
    EXPECT_GE(fd, 0) << why;
    if (fd >= 0) close(fd); // the member then reads an end, not a refusal
    EXPECT_EQ(member.answer(), "closed");
    host_console_close(g);
}

struct DoorTrustCase {
    const char* name;
    uid_t door;
    uid_t folder_owner;
    bool trusted;
};
// The case by its name in test output, not by its bytes.
void PrintTo(const DoorTrustCase& c, std::ostream* os) { *os << c.name; }

class DoorTrust : public ::testing::TestWithParam<DoorTrustCase> {};

// The client is uid 1000 throughout.
TEST_P(DoorTrust, TheFoldersOwnerRootOrTheClientItself)
{
    const DoorTrustCase& c = GetParam();
    EXPECT_EQ(host_door_trusted(c.door, c.folder_owner, 1000), c.trusted);
}

INSTANTIATE_TEST_SUITE_P(ConsoleSocket, DoorTrust,
                         ::testing::Values(DoorTrustCase {"own_door_in_own_folder", 1000, 1000, true},
                                           DoorTrustCase {"the_bbs_users_door_in_its_folder", 1001, 1001, true},
                                           DoorTrustCase {"root_door", 0, 1001, true},
                                           DoorTrustCase {"own_door_in_the_bbs_folder", 1000, 1001, true},
                                           DoorTrustCase {"a_group_members_socket", 1002, 1001, false},
                                           DoorTrustCase {"a_stranger_in_own_folder", 1002, 1000, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// Stands for a door run by another user: a peer of another uid without
// root, through the credential seam.
constexpr uid_t stranger_uid = 4242;
bool read_as_stranger(int, uid_t& uid, pid_t&)
{
    uid = stranger_uid;
    return true;
}

struct StrangerPeers {
    StrangerPeers() { host_set_peer_credentials_reader(read_as_stranger); }
    ~StrangerPeers() { host_set_peer_credentials_reader(nullptr); }
};

// A socket bound in the folder by someone the client does not trust: the
// attach and the monitor both refuse it before they say a word to it, and
// say which socket and which uid.
TEST(ConsoleSocket, AClientRefusesADoorOfAnotherUser)
{
    Folder f;
    ConsoleSocket s;
    std::string why;
    ASSERT_TRUE(host_console_listen(f.dir, 2, "", s, why)) << why;
    {
        const int fd = host_console_connect(s.path, why);
        ASSERT_GE(fd, 0) << why;
        EXPECT_TRUE(host_console_check_door(fd, s.path, why)) << "its own user's door: " << why;
        close(fd);
    }
    {
        StrangerPeers strangers;
        const int fd = host_console_connect(s.path, why);
        ASSERT_GE(fd, 0) << why;
        EXPECT_FALSE(host_console_check_door(fd, s.path, why));
        close(fd);

        AttachLink link;
        EXPECT_FALSE(host_attach_open(s.path, link, why));
        EXPECT_EQ(link.fd, -1);
        EXPECT_NE(why.find(s.path), std::string::npos) << why;
        EXPECT_NE(why.find("uid " + std::to_string(stranger_uid)), std::string::npos) << why;
        EXPECT_FALSE(link.gave_up);

        MonitorLink watch;
        why.clear();
        EXPECT_EQ(host_monitor_connect(s.path, watch, why), MonitorConnect::untrusted);
        EXPECT_EQ(watch.fd, -1);
        EXPECT_NE(why.find(s.path), std::string::npos) << why;
        EXPECT_NE(why.find("uid " + std::to_string(stranger_uid)), std::string::npos) << why;
    }
    // Nothing was said to it, not even a hello: each connection of the
    // clients ends without a byte.
    for (int i = 0; i < 4; ++i) {
        const int peer = host_console_accept(s, why);
        ASSERT_GE(peer, 0) << "connection " << i + 1 << ": " << why;
        char byte = 0;
        EXPECT_EQ(recv(peer, &byte, 1, MSG_DONTWAIT), 0) << "connection " << i + 1 << " was sent a byte";
        close(peer);
    }
    host_console_close(s);
}

} // namespace
