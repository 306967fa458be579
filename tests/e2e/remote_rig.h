// A remote call's setup for the whole-program tests: the DOOR.SYS example
// in a scratch folder, wired to one kind of connection, and a telnet-aware
// view of what the caller received.
#pragma once

#include <memory>
#include <ostream>
#include <string>

#include "rig/rig.h"

namespace remote {

enum class Conn { device, pty, pipes, socket, telnet };

const char* name(Conn c);
// The connection's name in test names and failure messages.
void PrintTo(Conn c, std::ostream* os);

// door.ctl and DOOR.SYS of examples/remote-doorsys plus the example screens,
// changed for the connection: the built-in driver on DEVICE1 for a device,
// the FOSSIL back end for the rest, TELNET for a telnet socket.
void write_setup(const rig::TempDir& dir, Conn c, const std::string& device_path);

// A running remote call. The device pty (Conn::device) lives here so a
// hang-up can close every copy of the caller's side.
struct Call {
    Conn conn;
    std::unique_ptr<rig::DevicePty> device;
    std::unique_ptr<rig::DoorProcess> door;

    Call(const rig::TempDir& dir, Conn c, bool write_ctl = true);
    // Closes the caller's side: the rig's end and, for a device, the pty.
    void hang_up();
    // What the caller received as the door meant it: telnet commands taken
    // out and IAC IAC made one 0xFF (a plain copy for other connections).
    std::string received() const;
    bool wait_received(const std::string& text, int ms);
};

// Telnet bytes as a client's application sees them.
std::string telnet_data(const std::string& bytes);

} // namespace remote
