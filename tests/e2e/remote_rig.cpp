/*
 * Builds the scratch folder for a remote call, starts the door on it and reads back what its
 * caller got. The folder is filled before the process starts, since the door's line settings come
 * from door.ctl. Received bytes stay raw in the rig; telnet commands are filtered out afresh at
 * each look, so a sequence cut off at the end is read properly once its rest arrives.
 */
#include "remote_rig.h"

#include <sstream>

namespace remote {

const char* name(Conn c)
{
    switch (c) {
    case Conn::device: return "device";
    case Conn::pty: return "pty";
    case Conn::pipes: return "pipes";
    case Conn::socket: return "socket";
    case Conn::telnet: return "telnet";
    }
    return "?";
}

void PrintTo(Conn c, std::ostream* os) { *os << name(c); }

void write_setup(const rig::TempDir& dir, Conn c, const std::string& device_path)
{
    std::string ctl = rig::read_file(rig::source_path("examples/remote-doorsys/door.ctl"));
    std::istringstream in(ctl);
    std::string out, line;
    while (std::getline(in, line)) {
        if (c == Conn::device && line == "FOSSIL") continue;
        // getline drops the newline; putting one after each line keeps the lines appended below on
        // their own, even if the example lacks a final one.
        out += line + "\n";
    }
    if (c == Conn::device) out += "DEVICE1 " + device_path + "\n";
    if (c == Conn::telnet) out += "TELNET\n";
    dir.write("door.ctl", out);
    dir.copy_in(rig::source_path("examples/remote-doorsys/DOOR.SYS"), "DOOR.SYS");
    for (const char* f : rig::example_screens)
        dir.copy_in(rig::source_path(std::string("examples/local/") + f), f);
}

Call::Call(const rig::TempDir& dir, Conn c, bool write_ctl) : conn(c)
{
    rig::DoorOptions o = rig::door_in(dir);
    o.env = {{"CORVCHAT_FAST", "1"}, {"CORVCHAT_SCREEN_DUMP", dir.path("screen.txt")}};
    switch (c) {
    case Conn::device:
        device = std::make_unique<rig::DevicePty>();
        o.line = rig::Line::device;
        o.device = device.get();
        break;
    case Conn::pty: o.line = rig::Line::pty; break;
    case Conn::pipes: o.line = rig::Line::pipes; break;
    case Conn::socket:
    case Conn::telnet: o.line = rig::Line::socket; break;
    }
    // The pty must exist by now, as its path goes into door.ctl. Without write_ctl, the folder
    // must already hold a setup.
    if (write_ctl) write_setup(dir, c, device ? device->path() : std::string());
    door = std::make_unique<rig::DoorProcess>(o);
}

void Call::hang_up()
{
    door->hang_up();
    device.reset();
}

std::string Call::received() const
{
    const std::string& bytes = door->caller().bytes;
    return conn == Conn::telnet ? telnet_data(bytes) : bytes;
}

bool Call::wait_received(const std::string& text, int ms)
{
    return door->wait_until([&] { return received().find(text) != std::string::npos; }, ms,
                            "\"" + text + "\" in what the caller received");
}

std::string telnet_data(const std::string& bytes)
{
    constexpr char IAC = '\xFF', SB = '\xFA', SE = '\xF0';
    std::string data;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != IAC) {
            data.push_back(bytes[i]);
            continue;
        }
        if (i + 1 >= bytes.size()) break;
        char cmd = bytes[++i];
        if (cmd == IAC) {
            data.push_back(IAC);
        } else if (cmd == SB) {
            // The search ends on IAC and the loop steps past SE; an unfinished block hides
            // everything after it.
            std::size_t end = bytes.find(std::string {IAC, SE}, i);
            i = end == std::string::npos ? bytes.size() : end + 1;
        } else if (static_cast<unsigned char>(cmd) >= 0xFB) {
            // FF FB 01 41 yields just 41. Commands below FB carry no option, so nothing more is
            // skipped.
            ++i; // WILL, WONT, DO, DONT and their option
        }
    }
    return data;
}

} // namespace remote
