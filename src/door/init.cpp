// Door start-up and shutdown.
#include "door/init.h"

#include <string>

#include "comm/comm.h"
#include "console/ansi_local.h"
#include "console/console.h"
#include "console/environment.h"
#include "door/call_log.h"
#include "door/door.h"
#include "host/append_file.h"
#include "host/connection.h"
#include "host/facts.h"
#include "host/files.h"
#include "host/host.h"
#include "host/run_folder.h"
#include "host/serial_device.h"
#include "host/tcp_connect.h"
#include "services/multitasker.h"
#include "services/start_error.h"

ConfigFields door_config_fields()
{
    DoorState& d = door;
    return ConfigFields {
        d.bbs_type, d.com_port, d.node_number, d.dorinfo_color1, comm_layer().fossil_no_init, d.bbs_name,
        d.pause_code, d.sysop_first_name, d.sysop_last_name, d.max_minutes, d.use_color,
        d.status_fore, d.status_back, d.status_line_on, d.dos5_release_slices, d.local_screen_off,
        d.use_fossil, d.drop_file_dir, d.forced_emulation, d.lock_baud, d.port_base, d.port_irq,
        d.device_path, d.telnet, d.line_handle, d.telnet_off, d.connect_host, d.connect_port,
        d.rip_check, d.inactivity_seconds, d.charset, d.console_dir, d.console_group,
        d.log_file, d.chat_log, d.page_command, d.page_hours,
        d.notes,
        d.page_seconds,
        d.trace_file,
    };
}

DropFileFields door_drop_fields()
{
    DoorState& d = door;
    return DropFileFields {
        d.user_first_name, d.user_last_name, d.security_level, d.minutes_left, d.com_port,
        d.baud_rate, d.node_number, d.local_mode, d.graphics_mode, d.dorinfo_color1,
        d.ansi_enabled, d.bbs_name, d.sysop_first_name, d.sysop_last_name, d.max_minutes,
        d.drop_file_dir, d.lock_baud, d.use_fossil, d.line_handle, d.telnet, d.telnet_off,
        d.door32_comm_type, d.connect_host, d.door32_handle,
    };
}

void door_init_read(const Text& config_name)
{
    door_init_read_config(config_name);
    door_init_read_drop();
}

void door_init_read_config(const Text& config_name)
{
    ansi_local_reset();
    door.local_ansi = false;
    door.screen_rows = 25;
    door.idle_count = 0;

    console_window(1, 1, 80, door.screen_rows);
    console_clear_window();
    console_window(1, 1, 80, door.screen_rows - 1);

    door.node_number = 1;
    door.status_fore = 7;
    door.status_back = 1;
    door.forced_emulation = 0;
    door.com_port = 0;
    door.stacked_input.clear();
    door.port_open = false;

    door.saved_exit_proc = host_exit_proc();
    host_set_exit_proc(door_exit);
    door.status_redraw = true;

    auto& base = door.port_base;
    auto& irq = door.port_irq;
    comm_get_default_ports(base[0], base[1], base[2], base[3], irq[0], irq[1], irq[2], irq[3]);

    read_config(config_name, door_config_fields());
    // From here a start-up error knows whether stdin/stdout may be the
    // caller's line (the drop file can still make the call local).
    // DOOR32.SYS may name stdin/stdout (handle -1) whatever door.ctl says.
    const bool stdio_may_be_line =
        door.bbs_type == BbsType::door32 ||
        (door.bbs_type != BbsType::local && door.use_fossil && door.line_handle < 0 && door.connect_host.empty() &&
         !door_port_has_device());
    console_set_stdio_role(stdio_may_be_line ? StdioRole::line : StdioRole::not_line);

    door.screen_rows = 25;
    console_clear_window();
    console_window(1, 1, 80, door.screen_rows - 1);

    door_local_fore(7);
    door_local_back(0);
    door.normal_fore = 7;
    door.normal_back = 0;

    HostTime now = host_local_time();
    door.start_hour = static_cast<std::uint16_t>(now.hour);
    door.start_minute = static_cast<std::uint16_t>(now.minute);
    door.start_second = static_cast<std::uint16_t>(now.second);
}

namespace {

// How a DOOR32.SYS call's line was chosen, for the start line and --check.
enum class LineSource {
    not_door32,
    named_by_parameter, // /H, whatever the handle says
    handle,             // comm type 1 or 2 and its handle
    type0_socket,       // comm type 0 with an open socket as its handle
    type0_stdio,        // comm type 0, stdin/stdout not the sysop's terminal
    type0_local,
};
// How the start found the caller's line, for the words that name it.
struct LineFound {
    LineSource line_source = LineSource::not_door32;
    std::string stdio_words; // what stdin/stdout are, for type0_stdio
};
LineFound line_found;

// A descriptor a BBS redirects to the caller: a pipe, a socket, or a pty
// that is not the door's controlling terminal (a sysop who starts the door
// from a terminal has that terminal on stdin/stdout).
bool redirected_to_caller(const HostNodeFacts& f)
{
    return f.kind == HostNodeKind::fifo || f.kind == HostNodeKind::socket ||
           (f.kind == HostNodeKind::pty && !f.controlling);
}

std::string node_words(const HostNodeFacts& f)
{
    switch (f.kind) {
    case HostNodeKind::fifo: return "a pipe";
    case HostNodeKind::socket: return "a socket";
    default: return "a pty that is not the controlling terminal";
    }
}

// DOOR32.SYS comm type 0 means a local call to some BBSes, and "the door's
// stdin/stdout are the caller" to others; WWIV 5 writes it with the
// caller's socket as the handle. Settled by what the descriptors are.
void settle_door32_type0()
{
    const int fd = door.door32_handle;
    if (fd >= 0 && host_descriptor_open(fd) && host_descriptor_is_socket(fd)) {
        line_found.line_source = LineSource::type0_socket;
        door.local_mode = false;
        door.use_fossil = true;
        door.line_handle = fd;
        // The caller's own socket, as with comm type 2.
        door.telnet = !door.telnet_off;
        return;
    }
    const HostNodeFacts in = host_fd_facts(0);
    const HostNodeFacts out = host_fd_facts(1);
    if (redirected_to_caller(in) && redirected_to_caller(out)) {
        line_found.line_source = LineSource::type0_stdio;
        line_found.stdio_words = node_words(in);
        if (node_words(out) != line_found.stdio_words) line_found.stdio_words += " and " + node_words(out);
        door.local_mode = false;
        door.use_fossil = true;
        door.line_handle = -1;
        return;
    }
    line_found.line_source = LineSource::type0_local;
}

} // namespace

void door_init_read_drop()
{
    // Only /H sets these before the drop file is read.
    const bool named_by_parameter = door.line_handle >= 0 || !door.connect_host.empty();
    line_found.line_source = LineSource::not_door32;
    read_drop_file(door.bbs_type, door_drop_fields());
    if (door.bbs_type != BbsType::door32) return;
    if (named_by_parameter)
        line_found.line_source = LineSource::named_by_parameter;
    else if (door.door32_comm_type == 0)
        settle_door32_type0();
    else
        line_found.line_source = LineSource::handle;
}

std::string door_line_reason()
{
    const std::string handle = "DOOR32.SYS handle " + std::to_string(door.door32_handle);
    const std::string comm_type = "DOOR32.SYS comm type " + std::to_string(door.door32_comm_type);
    switch (line_found.line_source) {
    case LineSource::not_door32: return {};
    case LineSource::named_by_parameter: {
        const std::string named =
            door.connect_host.empty() ? "/H" + std::to_string(door.line_handle) : "/H" + door_connect_target();
        if (door.connect_host.empty() && door.line_handle == door.door32_handle) return named + ", as " + handle + " too";
        return named + "; " + handle + " not used";
    }
    case LineSource::handle: return comm_type + " with handle " + std::to_string(door.door32_handle);
    case LineSource::type0_socket: return comm_type + " with a socket as its handle " + std::to_string(door.door32_handle);
    case LineSource::type0_stdio: return comm_type + " with stdin/stdout " + line_found.stdio_words;
    case LineSource::type0_local:
        return comm_type + ", with no socket as its handle and stdin/stdout not redirected to a caller";
    }
    return {};
}

bool door_line_named_by_door32()
{
    return line_found.line_source == LineSource::handle || line_found.line_source == LineSource::type0_socket;
}

void door_init_after_line()
{
    if (door.forced_emulation == 4 && door.local_mode) door.graphics_mode = GraphicsMode::rip;
    // Nothing is sent or drawn for this: the door only starts from these.
    door.cur_fore = door.normal_fore;
    door.cur_back = door.normal_back;
    door.user_first_name = upper_case(door.user_first_name.view());
    door.user_last_name = upper_case(door.user_last_name.view());
    if (door.node_number == 0) door.node_number = 1;
    if (!door.dos5_release_slices && multitasker_kind == 5) multitasker_kind = 6;
}

bool door_port_has_device()
{
    return door.com_port >= 1 && door.com_port <= 4 && !door.device_path[door.com_port - 1].empty();
}

bool door_connects_out()
{
    return !door.local_mode && door.use_fossil && !door.connect_host.empty() && !door_port_has_device();
}

std::string door_connect_target()
{
    const std::string host = door.connect_host.str();
    const bool v6 = host.find(':') != std::string::npos;
    return (v6 ? "[" + host + "]" : host) + ":" + std::to_string(door.connect_port);
}

namespace {

// As the BBS named the descriptor, so the sysop knows which setting to mend.
std::string handle_named(int fd)
{
    const std::string n = std::to_string(fd);
    return (door_line_named_by_door32() ? "DOOR32.SYS handle " + n : "/H" + n) + ": descriptor " + n;
}

} // namespace

std::string door_line_handle_not_open(int fd) { return handle_named(fd) + " is not open"; }

std::string door_line_handle_is_sysop(int fd)
{
    return handle_named(fd) + " is the sysop's terminal, not the caller's line";
}

std::string door_line_handle_wrong_kind(int fd)
{
    if (door.bbs_type != BbsType::door32)
        return handle_named(fd) + " is " + host_describe(host_fd_facts(fd)) +
               ", not a caller's line (a terminal, a socket or a pipe)";
    if (door.door32_comm_type == 2) return handle_named(fd) + " is not a socket, as comm type 2 (telnet) needs";
    return handle_named(fd) + " is neither a terminal nor a socket, as comm type 1 (serial) needs";
}

bool door_line_handle_kind_ok(int fd)
{
    // A file, a folder or /dev/null would read as a hang-up at once: a
    // setup to mend, not a call that ended.
    if (!door_line_named_by_door32()) return host_node_is_line(host_fd_facts(fd).kind);
    if (door.door32_comm_type == 2) return host_descriptor_is_socket(fd);
    return host_descriptor_is_socket(fd) || host_line_is_tty(fd);
}

namespace {

// Long enough for a slow link, short enough that a node is not kept from
// its BBS by a target that never answers.
constexpr int connect_wait_ms = 5000;

// The descriptor a BBS names with /H must be the caller's: one that is not
// open, or that the sysop's console uses, would send the caller's output to
// the sysop's screen (or nowhere) instead.
[[noreturn]] void line_handle_error(const std::string& message)
{
    start_error_show(message);
    start_error_exit();
}

// The port did not open: a missing device or one without permission is no
// lost carrier but a setup to mend, named with its path and the reason.
[[noreturn]] void port_open_error(std::uint8_t port)
{
    const std::string com = "COM" + std::to_string(port);
    const std::string device = comm_port_device(port);
    if (!device.empty()) {
        const int err = comm_open_error();
        start_error_show("Cannot open " + com + " (" + device + "): " +
                         (err != 0 ? host_error_text(err) : std::string("not a serial device")));
    } else if (door.use_fossil) {
        start_error_show("The caller's connection (stdin/stdout) cannot be used: the BBS must start the door "
                         "with the caller's line on stdin and stdout, or name it with /H<n> or DEVICE" +
                         std::to_string(port >= 1 && port <= 4 ? port : 1) + " in door.ctl");
    } else {
        start_error_show("Cannot open " + com + ": only COM1 to COM4 have a device (DEVICE1 to DEVICE4)");
    }
    start_error_exit();
}

// The console served to attached terminals: a folder that cannot be
// trusted, or a socket that cannot be made, leaves the door without one,
// which the sysop is told; the call goes on either way.
void serve_console()
{
    const int node = door_console_node();
    const std::string dir = host_run_folder(door.console_dir.view());
    std::string why, note;
    // A refused connection is the sysop's business even when nobody watched:
    // who tried, and why they were turned away.
    const auto refused = [](std::string_view line) { door_call_log(line); };
    if (!console_serve(dir, node, door.console_group.str(), refused, why, note))
        start_warning("No console to attach to: " + why);
    else if (!note.empty())
        start_warning(note);
    // What a monitor shows of this node from its first look.
    console_set_caller(door_caller_name());
    console_set_activity(DoorActivity::starting);
}

} // namespace

void door_init(const Text& config_name)
{
    door_call_log_arm();
    door_init_read_config(config_name);
    door_trace_start(config_name);
    door_init_read_drop();
    door_trace_drop_file();
    door_call_log_node_known();
    // The group's doors share the logs; a group that does not exist is
    // named once, by the console's own warning.
    (void)host_append_share_with(door.console_group.str());
    // For the sysop who reads the log, never on a screen: under a stdio BBS
    // the console's first lines could be the caller's.
    for (const std::string& warning : config_warnings()) {
        door_call_log("warning: " + warning);
        host_log_error("door.ctl " + warning);
    }

    if (door_connects_out()) {
        const HostConnectResult c = host_connect_tcp(door.connect_host.str(), door.connect_port, connect_wait_ms);
        if (c.fd < 0) line_handle_error("/H" + door_connect_target() + ": cannot connect: " + c.error);
        door.line_handle = c.fd;
    }

    // Now it is known whether stdin/stdout carry the caller: only then may
    // the sysop's console be drawn on a terminal.
    comm_set_line_options(door.device_path, door.telnet, door.line_handle);
    const bool stdio_is_line = !door.local_mode && comm_stdio_is_line(door.use_fossil, door.com_port);
    door_trace_connection();
    console_set_stdio_role(stdio_is_line ? StdioRole::line : StdioRole::not_line);
    const bool by_handle = !door.local_mode && door.use_fossil && door.line_handle >= 0;
    if (by_handle && !host_descriptor_open(door.line_handle)) line_handle_error(door_line_handle_not_open(door.line_handle));
    if (by_handle && !door_line_handle_kind_ok(door.line_handle))
        line_handle_error(door_line_handle_wrong_kind(door.line_handle));
    // Its warnings may still go to stderr, before the terminal is drawn on;
    // its end step is registered before the terminal's, so that at the end
    // the last screen is drawn, and sent, before the clients are told.
    serve_console();
    console_attach_terminal(stdio_is_line);
    if (by_handle && host_is_sysop_terminal(door.line_handle))
        line_handle_error(door_line_handle_is_sysop(door.line_handle));

    auto& base = door.port_base;
    auto& irq = door.port_irq;
    comm_set_ports(base[0], base[1], base[2], base[3], irq[0], irq[1], irq[2], irq[3]);
    if (!door.local_mode) {
        if (door.use_fossil)
            comm_use_fossil();
        else
            comm_use_internal();
        door_open_port();
    }
    if (!door.local_mode && !comm_layer().comm_open_ok) port_open_error(door.com_port);

    // The probe neither reads nor changes what door_init_after_line sets,
    // except graphics_mode, which the colour step below then sees.
    door_init_after_line();
    if (door.graphics_mode != GraphicsMode::rip && door.rip_check && door_detect_rip())
        door.graphics_mode = GraphicsMode::rip;
    // After the RIP probe, so that neither answer is read as part of the other.
    if (door.charset == Charset::ask) door.charset = door_detect_charset();
    door_trace_probes();
    if (door.graphics_mode == GraphicsMode::ansi) {
        door_set_fore(door.status_fore);
        door_set_back(door.status_back);
    }
    door_report_multitasker();
    door_call_log_start();
}

void door_exit()
{
    door_call_log_end();
    if (!door.local_mode) door_close_port();
    cursor_normal();
    host_set_exit_proc(door.saved_exit_proc);
}

void door_report_multitasker()
{
    door_set_color(2, 0);
    console_writeln(multitasker_report_line(multitasker_kind));
}
