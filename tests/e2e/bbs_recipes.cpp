// Each BBS's recipe from the README, launched as that BBS launches a door:
// the command line with the BBS's macros expanded as it expands them, the
// drop file written as it writes it (in a node folder of its own, with a
// decoy in the door's folder that a wrong recipe would read), and the
// caller handed over the same way (a pty or pipes as stdin/stdout, a socket
// on a descriptor, a TCP port the door connects to, a serial device). Each
// call must bring the credits to the caller, go on to the page, and leave
// a start line in the call log that names the node's caller and the line.
#include "remote_rig.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

// How the BBS hands the caller to the door.
enum class Handover {
    pty_controlling, // a pty as stdin/stdout, the door's controlling terminal (node-pty, forkpty)
    pty_relay,       // a pty as stdin/stdout that is no controlling terminal (a relay of the BBS's)
    pipes,           // two pipes as stdin/stdout
    socket,          // the caller's socket on a descriptor
    listener,        // a TCP port on 127.0.0.1 that the door connects to; stdin/stdout a pty nobody reads
    device,          // a serial device (a pty standing in for a port or a modem emulator)
};

constexpr int socket_fd = 7; // the descriptor the BBS passes the socket on

// What the recipe's macros expand to: $NODE the node folder (no slash),
// $PORT the listening port, $FD the socket's descriptor, $DEVICE the device.
struct Expansion {
    std::string node, port, fd, device;
    std::string operator()(std::string text) const
    {
        const std::pair<const char*, const std::string*> names[] = {
            {"$NODE", &node}, {"$PORT", &port}, {"$FD", &fd}, {"$DEVICE", &device}};
        for (const auto& [name, value] : names)
            for (std::size_t at; (at = text.find(name)) != std::string::npos;) text.replace(at, std::string(name).size(), *value);
        return text;
    }
};

std::string door_sys(const std::string& name, const char* eol)
{
    const char* lines[] = {"COM1:", "38400", "8", "1", "38400", "Y", "Y", "Y", "Y", nullptr, "Brannock, NJ",
                           "555-0100", "555-0101", "SECRET", "30", "12", "01/01/96", "3600", "60", "GR"};
    std::string out;
    for (const char* l : lines) out += std::string(l ? l : name.c_str()) + eol;
    return out;
}

std::string door32_sys(const std::string& comm_type, const std::string& handle, const std::string& name)
{
    return comm_type + "\r\n" + handle + "\r\n38400\r\nThe BBS 1.0\r\n17\r\n" + name + "\r\nannie\r\n30\r\n60\r\n1\r\n1\r\n";
}

// CHAIN.TXT as WWIV writes it: the alias on line 2, remote on line 15, the
// speed and the COM port on lines 20 and 21.
std::string chain_txt(const std::string& name)
{
    std::vector<std::string> l(24);
    l[1] = "17", l[2] = name, l[3] = name, l[5] = "30", l[6] = "F", l[7] = "0", l[8] = "01/01/96", l[9] = "80";
    l[10] = "25", l[11] = "30", l[12] = "0", l[13] = "0", l[14] = "1", l[15] = "1", l[16] = "3600.00";
    l[20] = "38400", l[21] = "1", l[22] = "The BBS", l[23] = "Kaldo Ventri";
    std::string out;
    for (std::size_t i = 1; i < l.size(); ++i) out += l[i] + "\r\n";
    return out;
}

struct Recipe {
    const char* name;
    std::string ctl;       // door.ctl (the example screens come with it)
    const char* drop_name; // as the BBS names it, in the node folder
    std::string (*drop)(const std::string& caller);
    std::vector<std::string> argv; // after the program's name, macros expanded as below
    Handover handover;
    bool telnet = false;    // the caller's side is raw telnet
    bool cd_first = false;  // started in the BBS's own folder by a shell: `cd <door folder> && corvchat ...`
    std::string connection; // the start line's text of the line
};

void PrintTo(const Recipe& r, std::ostream* os) { *os << r.name; }

// A TCP port for the door to connect to.
struct Listener {
    int fd = -1;
    int port = 0;
    Listener()
    {
        // Non-blocking, so that a door that never connects fails the wait
        // instead of holding the test in accept.
        fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        sockaddr_in a {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&a), len) != 0 || listen(fd, 1) != 0 ||
            getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0)
            return;
        port = ntohs(a.sin_port);
    }
    ~Listener()
    {
        if (fd >= 0) close(fd);
    }
};

std::string shell_word(const std::string& s) { return "'" + s + "'"; }

class BbsRecipe : public ::testing::TestWithParam<Recipe> {};

TEST_P(BbsRecipe, CreditsReachTheCallerAndTheLogNamesTheLine)
{
    RIG_REQUIRE_PTY();
    const Recipe& r = GetParam();
    rig::TempDir root;
    const std::string door_dir = root.path("door"), node_dir = root.path("node1"), bbs_dir = root.path("bbs");
    for (const std::string& d : {door_dir, node_dir, bbs_dir}) ASSERT_TRUE(std::filesystem::create_directory(d));

    Listener listener;
    std::unique_ptr<rig::DevicePty> device;
    if (r.handover == Handover::device) device = std::make_unique<rig::DevicePty>();
    const Expansion expand {node_dir, std::to_string(listener.port), std::to_string(socket_fd),
                            device ? device->path() : ""};

    // The door's folder, with a decoy of every drop file: a recipe that
    // reads the door's folder instead of the node's shows the wrong caller.
    root.write("door/door.ctl", expand(r.ctl));
    for (const char* f : rig::example_screens) root.copy_in(rig::source_path(std::string("examples/local/") + f), std::string("door/") + f);
    root.write("door/DOOR.SYS", door_sys("Example Caller", "\r\n"));
    root.write("door/DOOR32.SYS", door32_sys("2", "-1", "Example Caller"));
    root.write("door/chain.txt", chain_txt("Example Caller"));
    root.write(std::string("node1/") + r.drop_name, r.drop("Ann Lee"));

    rig::DoorOptions o = rig::door_in(root);
    o.env = {{"CORVCHAT_FAST", "1"}};
    o.terminal = false; // a BBS runs its doors without a sysop's terminal
    std::vector<std::string> args;
    for (const std::string& a : r.argv) args.push_back(expand(a));
    if (r.cd_first) {
        std::string command = "cd " + shell_word(door_dir) + " && exec " + shell_word(o.binary);
        for (const std::string& a : args) command += " " + shell_word(a);
        o.binary = "/bin/sh";
        o.args = {"-c", command};
        o.cwd = bbs_dir;
    } else {
        o.args = args;
        o.cwd = door_dir;
    }
    switch (r.handover) {
    case Handover::pty_controlling: o.line = rig::Line::pty; break;
    case Handover::pty_relay:
        o.line = rig::Line::pty;
        o.caller_pty_controls = false;
        break;
    case Handover::pipes: o.line = rig::Line::pipes; break;
    case Handover::socket:
        o.line = rig::Line::socket;
        o.handle_fd = socket_fd;
        o.add_handle_arg = false;
        break;
    case Handover::listener:
        ASSERT_GT(listener.port, 0);
        o.line = rig::Line::pty;
        break;
    case Handover::device:
        o.line = rig::Line::device;
        o.device = device.get();
        break;
    }
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();

    // The caller's side: the rig's end, or the connection the door made.
    int accepted = -1;
    std::string from_listener;
    if (r.handover == Handover::listener) {
        ASSERT_TRUE(door.wait_until(
            [&] { return (accepted = accept4(listener.fd, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0; },
            rig::deadline_ms(), "the door's connection to the listening port"))
            << door.stderr_text();
    }
    auto received = [&] {
        if (accepted >= 0) {
            char buf[4096];
            for (ssize_t n; (n = read(accepted, buf, sizeof buf)) > 0;) from_listener.append(buf, static_cast<std::size_t>(n));
        }
        const std::string& raw = accepted >= 0 ? from_listener : door.caller().bytes;
        return r.telnet ? remote::telnet_data(raw) : raw;
    };
    auto wait_received = [&](const std::string& text) {
        return door.wait_until([&] { return received().find(text) != std::string::npos; }, rig::deadline_ms(),
                               "\"" + text + "\" in what the caller received");
    };
    auto send = [&](const std::string& keys) {
        if (accepted >= 0) return write(accepted, keys.data(), keys.size()) == static_cast<ssize_t>(keys.size());
        return door.caller_write(keys);
    };

    ASSERT_TRUE(wait_received("[ENTER] to continue")) << received() << door.stderr_text();
    ASSERT_TRUE(send("\r"));
    ASSERT_TRUE(wait_received("Enter a reason to chat :")) << received();

    if (accepted >= 0) close(accepted);
    door.hang_up();
    if (device) device->close();
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(door.exit_code(), 0) << door.stderr_text();
    const std::string log = rig::read_file(door_dir + "/corvchat.log");
    const std::string start = "start caller \"ANN LEE\", " + expand(r.connection) + ", graphics ";
    EXPECT_NE(log.find(start), std::string::npos) << "want: " << start << "\n" << log;
}

std::string door_sys_crlf(const std::string& name) { return door_sys(name, "\r\n"); }
std::string door_sys_lf(const std::string& name) { return door_sys(name, "\n"); }
// DOOR32.SYS as ENiGMA½ writes it for both of its door kinds: telnet, and
// -1 for the connection it hands over itself.
std::string door32_enigma(const std::string& name) { return door32_sys("2", "-1", name); }
// As WWIV 5 writes it on Linux: comm type 0, the caller's socket as the handle.
std::string door32_wwiv(const std::string& name) { return door32_sys("0", std::to_string(socket_fd), name); }
std::string door32_telnet(const std::string& name) { return door32_sys("2", std::to_string(socket_fd), name); }
// A BBS that means "stdin/stdout are the caller" by comm type 0.
std::string door32_type0(const std::string& name) { return door32_sys("0", "0", name); }

const std::string stdio_doorsys = "BBSTYPE DOORSYS\nFOSSIL\n";
const std::string stdio_door32 = "BBSTYPE DOOR32\n";

const Recipe recipes[] = {
    // ENiGMA½: {dropFileDir} is the node folder; {dropFilePath}, the file's
    // own path, works as well; {srvPort} is the port it listens on.
    {"EnigmaStdio", stdio_doorsys, "DOOR.SYS", door_sys_crlf, {"/P$NODE", "/N1"}, Handover::pty_controlling, false,
     false, "descriptor stdin/stdout"},
    {"EnigmaStdioDropFilePath", stdio_doorsys, "DOOR.SYS", door_sys_crlf, {"/P$NODE/DOOR.SYS", "/N1"},
     Handover::pty_controlling, false, false, "descriptor stdin/stdout"},
    {"EnigmaSocket", stdio_doorsys, "DOOR.SYS", door_sys_crlf, {"/H127.0.0.1:$PORT", "/P$NODE", "/N1"},
     Handover::listener, false, false, "connect-out 127.0.0.1:$PORT"},
    {"EnigmaDoor32Stdio", stdio_door32, "DOOR32.SYS", door32_enigma, {"/P$NODE", "/N1"}, Handover::pty_controlling,
     false, false, "descriptor stdin/stdout (DOOR32.SYS comm type 2 with handle -1)"},
    {"EnigmaDoor32Socket", stdio_door32, "DOOR32.SYS", door32_enigma, {"/H127.0.0.1:$PORT", "/P$NODE", "/N1"},
     Handover::listener, false, false, "connect-out 127.0.0.1:$PORT (/H127.0.0.1:$PORT; DOOR32.SYS handle -1 not used)"},
    // Synchronet: %f the drop file's path and name, %n the node folder
    // (with its slash), %# the node number; DOOR.SYS in upper case, LF ends.
    {"SynchronetDropFile", stdio_doorsys, "DOOR.SYS", door_sys_lf, {"/P$NODE/DOOR.SYS", "/N1"},
     Handover::pty_controlling, false, false, "descriptor stdin/stdout"},
    {"SynchronetNodeFolder", stdio_doorsys, "DOOR.SYS", door_sys_lf, {"/P$NODE/", "/N1"}, Handover::pipes, false,
     false, "descriptor stdin/stdout"},
    // WWIV 5: %E DOOR32.SYS's path, %H the socket handle, %C CHAIN.TXT's
    // path; a chain starts in WWIV's folder, so the recipe cds first.
    {"WwivDoor32Socket", "BBSTYPE DOOR32\nTELNET\n", "DOOR32.SYS", door32_wwiv, {"/H$FD", "/P$NODE/DOOR32.SYS"},
     Handover::socket, true, true, "telnet descriptor $FD (/H$FD, as DOOR32.SYS handle $FD too)"},
    {"WwivDoor32SocketWithoutH", "BBSTYPE DOOR32\n", "DOOR32.SYS", door32_wwiv, {"/P$NODE/DOOR32.SYS"},
     Handover::socket, true, true, "telnet descriptor $FD (DOOR32.SYS comm type 0 with a socket as its handle $FD)"},
    {"WwivStdio", "BBSTYPE DOOR32\nTELNET\n", "DOOR32.SYS", door32_wwiv, {"/P$NODE/DOOR32.SYS"}, Handover::pty_relay,
     true, true,
     "telnet descriptor stdin/stdout (DOOR32.SYS comm type 0 with stdin/stdout a pty that is not the controlling "
     "terminal)"},
    {"WwivChainTxtStdio", "BBSTYPE WWIV\nFOSSIL\nTELNET\n", "CHAIN.TXT", chain_txt, {"/P$NODE/CHAIN.TXT"},
     Handover::pty_relay, true, true, "telnet descriptor stdin/stdout"},
    {"Door32CommType0OnPipes", stdio_door32, "DOOR32.SYS", door32_type0, {"/P$NODE"}, Handover::pipes, false, false,
     "descriptor stdin/stdout (DOOR32.SYS comm type 0 with stdin/stdout a pipe)"},
    // Mystic and Talisman: DOOR32.SYS with the caller's telnet socket.
    {"MysticDoor32", stdio_door32, "DOOR32.SYS", door32_telnet, {"/P$NODE", "/N1"}, Handover::socket, true, false,
     "telnet descriptor $FD (DOOR32.SYS comm type 2 with handle $FD)"},
    {"TalismanDoor32TelnetOff", "BBSTYPE DOOR32\nTELNET OFF\n", "DOOR32.SYS", door32_telnet, {"/P$NODE", "/N1"},
     Handover::socket, false, false, "descriptor $FD (DOOR32.SYS comm type 2 with handle $FD)"},
    {"TalismanStdio", stdio_doorsys, "DOOR.SYS", door_sys_crlf, {"/P$NODE", "/N1"}, Handover::pty_controlling, false,
     false, "descriptor stdin/stdout"},
    // A serial port or a modem emulator's pty, and ser2net's TCP port.
    {"SerialDevice", "BBSTYPE DOORSYS\nDEVICE1 $DEVICE\n", "DOOR.SYS", door_sys_crlf, {"/P$NODE", "/N1"},
     Handover::device, false, false, "serial $DEVICE"},
    {"Ser2netTelnetPort", "BBSTYPE DOORSYS\nFOSSIL\nTELNET\n", "DOOR.SYS", door_sys_crlf,
     {"/H127.0.0.1:$PORT", "/P$NODE", "/N1"}, Handover::listener, true, false, "connect-out telnet 127.0.0.1:$PORT"},
};

INSTANTIATE_TEST_SUITE_P(Recipes, BbsRecipe, ::testing::ValuesIn(recipes),
                         [](const auto& info) { return std::string(info.param.name); });

// A door.ctl line that is no key: the start still ignores it, the call log
// names it with its line number and the nearest key, and the caller sees
// nothing of it.
TEST(BbsRecipeTypo, WarnedInTheCallLogNeverToTheCaller)
{
    RIG_REQUIRE_PTY();
    rig::TempDir dir;
    dir.write("door.ctl", "BBSTYPE DOORSYS\nFOSSIL\nTELNT\n");
    for (const char* f : rig::example_screens) dir.copy_in(rig::source_path(std::string("examples/local/") + f), f);
    dir.write("DOOR.SYS", door_sys("Ann Lee", "\r\n"));
    rig::DoorOptions o = rig::door_in(dir);
    o.env = {{"CORVCHAT_FAST", "1"}};
    o.terminal = false;
    o.line = rig::Line::pipes;
    rig::DoorProcess door(o);
    ASSERT_TRUE(door.started()) << door.start_error();
    ASSERT_TRUE(door.wait_caller("[ENTER] to continue", rig::deadline_ms())) << door.stderr_text();
    door.hang_up();
    ASSERT_TRUE(door.wait_exit(rig::deadline_ms()));
    EXPECT_NE(rig::read_file(dir.path("corvchat.log")).find(" warning: line 3: TELNT is not a key; TELNET?\n"),
              std::string::npos)
        << rig::read_file(dir.path("corvchat.log"));
    EXPECT_EQ(door.caller().bytes.find("TELNT"), std::string::npos);
    EXPECT_EQ(door.caller().bytes.find("not a key"), std::string::npos);
}

} // namespace
