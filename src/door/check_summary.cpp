// The --check summary: what a start here would use, said for people (see
// check.h).
#include <array>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "config/config.h"
#include "door/check.h"
#include "door/display_file.h"
#include "door/door.h"
#include "door/init.h"
#include "door/notes.h"
#include "dropfile/dropfile.h"
#include "host/facts.h"
#include "host/files.h"
#include "host/run_folder.h"

namespace {


// Every line this code prints goes through here, which gives each its leading "# ". The text is
// written by length, not as a format, so a percent sign or a zero byte in a path comes out as it
// is. The text must hold no newline of its own, since what follows one would lack the mark.
void say(std::FILE* out, const std::string& text)
{
    std::fputs("# ", out);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
}

std::string kind_name()
{
    const std::string_view keyword = config_bbs_type_name(door.bbs_type);
    if (keyword.empty()) return "kind " + std::to_string(bbs_type_number(door.bbs_type)) + " (no BBSTYPE keyword)";
    return std::string(keyword);
}

// The caller terminal's character set and who said so.
std::string charset_words()
{
    // /U is named as the source whenever it was given, whatever CHARSET says; without it the
    // keyword of the current value is shown, which may also be the start value.
    const std::string source = command_line_kept().force_utf8 ? "/U" : "CHARSET " + std::string(config_charset_name(door.charset));
    switch (door.charset) {
    case Charset::cp437: return "caller's terminal: CP437, the door's bytes as they are (" + source + ")";
    case Charset::utf8: return "caller's terminal: UTF-8, CP437 sent and keys read as UTF-8 (" + source + ")";
    case Charset::ask:
        return "caller's terminal: asked at start-up, after RIP: UTF-8 if its answer says so, else CP437 (" +
               source + ")";
    }
    // The switch has no default, so a compiler can warn when Charset gains a value without a case;
    // such a value would give an empty text here.
    return {};
}

std::string com(int port) { return "COM" + std::to_string(port); }

// A device the door would open itself: what stat and access say, since
// opening a serial port to find out would raise DTR. start_fails: set when
// a start here would end with a start-up error (so in each say_ below).
void say_device(std::FILE* out, const std::string& path, bool& start_fails)
{
    // Two findings mean a failed start: the path is not there, or it is there but may not be
    // opened both ways. They carry separate errors, err from the lookup and access_err from the
    // access test. start_fails is set here but not cleared, so an earlier finding stays.
    const HostNodeFacts f = host_path_facts(path);
    std::string text = "  " + path + ": ";
    if (f.kind == HostNodeKind::missing) {
        text += "not found (" + host_error_text(f.err) + "): a start cannot open it";
        start_fails = true;
    } else {
        text += host_kind_words(f.kind);
        if (f.read_write) {
            text += ", can be opened for reading and writing";
        } else {
            text += ", cannot be opened for reading and writing (" + host_error_text(f.access_err) + ")";
            start_fails = true;
        }
    }
    say(out, text + " (looked at, not opened)");
}

std::string speed_text()
{
    // A locked speed wins over the drop file's: with lock_baud 38400 and baud_rate 2400 the text
    // is "speed locked at 38400". Zero means not locked.
    if (door.lock_baud != 0) return "speed locked at " + std::to_string(door.lock_baud);
    return "speed " + std::to_string(door.baud_rate) + " as the drop file says";
}

// Makes sense only for a call already known to be local, since the last return blames the drop
// file without looking at its port or speed. The kind is tested first because /L and BBSTYPE LOCAL
// both show up as the local kind.
std::string local_reason()
{
    if (door.bbs_type == BbsType::local) return command_line_kept().force_local ? "/L" : "BBSTYPE LOCAL";
    if (door.bbs_type == BbsType::door32) return door_line_reason();
    return drop_file_name(door.bbs_type, door.node_number) + " gives no port or no speed";
}

void say_handle(std::FILE* out, const HostConsoleForesight& console, bool& start_fails)
{
    const int fd = door.line_handle;
    const HostNodeFacts h = host_fd_facts(fd);
    std::string text = "  descriptor " + std::to_string(fd) + ": " + host_describe(h);
    std::string error;
    // The tests run in this order and stop at the first that fails, so one error at most is
    // quoted. Whether the descriptor is open comes first, as the questions about its kind and
    // about the sysop's terminal mean something only for an open one.
    if (h.kind == HostNodeKind::missing)
        error = door_line_handle_not_open(fd);
    else if (!door_line_handle_kind_ok(fd))
        error = door_line_handle_wrong_kind(fd);
    else if (host_foresee_sysop_terminal(fd, console))
        error = door_line_handle_is_sysop(fd);
    if (!error.empty()) {
        text += "; a start ends with \"ERROR: " + error + "\"";
        start_fails = true;
    }
    say(out, text);
}

// Where DOOR32.SYS and the command line both named a line: which one is
// taken, and why (the start line in the call log says the same).
void say_line_reason(std::FILE* out)
{
    if (const std::string reason = door_line_reason(); !reason.empty()) say(out, "  taken: " + reason);
}

// Goes through the possible lines in order of precedence and returns at the first that applies: a
// local call, the built-in driver, then for the FOSSIL back end a DEVICE path, an outgoing TCP
// connection, a descriptor, and last stdin/stdout. Moving a branch changes which line is reported,
// so the order must stay that of a real start.
void say_line(std::FILE* out, const HostConsoleForesight& console, bool& start_fails)
{
    if (door.local_mode) {
        say(out, "line: none: a local call (" + local_reason() + "); no port is opened and the sysop is the caller");
        return;
    }
    const int port = door.com_port;
    // Ports count from 1 but device_path from 0, so the range is tested before indexing. Port 0
    // would otherwise give index -1, which as a size_t is far outside the array.
    const bool has_port = port >= 1 && port <= 4;
    const std::string device = has_port ? door.device_path[static_cast<std::size_t>(port - 1)].str() : "";
    const std::string device_key = "DEVICE" + std::to_string(port);

    if (!door.use_fossil) {
        if (!has_port) {
            say(out, "line: built-in driver on " + com(port) + ": no such port (the driver has COM1-COM4)");
            start_fails = true;
            return;
        }
        // Without a DEVICE key the port number less one names the device: COM3 becomes /dev/ttyS2.
        const std::string path = device.empty() ? "/dev/ttyS" + std::to_string(port - 1) : device;
        std::string text = "line: built-in driver on " + com(port) + ", " + path;
        text += device.empty() ? " (no " + device_key + ")" : " (" + device_key + ")";
        text += ", " + speed_text();
        if (door.telnet) text += "; TELNET is not used: only the FOSSIL back end speaks telnet";
        say(out, text);
        say_device(out, path, start_fails);
        return;
    }

    const std::string back_end =
        comm_layer().fossil_no_init ? "FOSSIL back end, the connection used as found (XFOSSIL)" : "FOSSIL back end";
    const std::string telnet = door.telnet ? "TELNET on" : "TELNET off";
    if (!device.empty()) {
        std::string text = "line: " + back_end + " on " + com(port) + "'s device " + device + " (" + device_key + ")";
        // A connection used as found is not set up by the door, so no speed is claimed for it.
        if (!comm_layer().fossil_no_init) text += ", " + speed_text();
        say(out, text + ", " + telnet);
        say_device(out, device, start_fails);
        // The device has already won here. A descriptor or a host that is also set is reported as
        // passed over, so that nobody looks for the call there.
        if (door.line_handle >= 0)
            say(out, "  /H" + std::to_string(door.line_handle) + " is not the line: " + device_key + " comes first");
        if (!door.connect_host.empty())
            say(out, "  /H" + door_connect_target() + " is not the line: " + device_key + " comes first");
        return;
    }
    const bool door32 = door.bbs_type == BbsType::door32;
    const std::string comm_type = door.door32_comm_type == 2   ? "comm type 2, telnet"
                                  : door.door32_comm_type == 1 ? "comm type 1, serial"
                                                               : "comm type 0";
    // The connection is not attempted, so start_fails is left alone: a host that cannot be reached
    // shows up at a real start, not in this result.
    if (door_connects_out()) {
        say(out, "line: " + back_end + " on a TCP connection to " + door_connect_target() + " (/H" +
                     door_connect_target() + "), made at start-up (not tried here), " + telnet);
        say_line_reason(out);
        return;
    }
    // Descriptor 0 is a valid line, so the test is for 0 and above; -1 stands for none.
    if (door.line_handle >= 0) {
        const std::string named = door_line_named_by_door32() ? "DOOR32.SYS handle, " + comm_type
                                                              : "/H" + std::to_string(door.line_handle);
        say(out, "line: " + back_end + " on descriptor " + std::to_string(door.line_handle) + " (" + named + "), " +
                     telnet);
        say_handle(out, console, start_fails);
        say_line_reason(out);
        return;
    }
    // Reached when no device, host or descriptor was chosen; the text says what was looked for. A
    // DOOR32.SYS call without a handle reads "DOOR32.SYS handle -1, comm type 0".
    const std::string why = door32    ? "DOOR32.SYS handle " + std::to_string(door.door32_handle) + ", " + comm_type
                            : has_port ? "no /H, no " + device_key + " for " + com(port)
                                       : "no /H";
    say(out, "line: " + back_end + " on stdin/stdout (" + why + "), " + telnet);
    say(out, "  stdin: " + host_describe(console.in));
    // Equal kind and name count as the same. Two missing descriptors would also compare equal, so
    // they are excluded and stdout is then described in its own right.
    const bool same = console.out.kind == console.in.kind && console.out.name == console.in.name &&
                      console.out.kind != HostNodeKind::missing;
    say(out, "  stdout: " + (same ? std::string("the same as stdin") : host_describe(console.out)));
    say_line_reason(out);
}

void say_console(std::FILE* out, const HostConsoleForesight& c)
{
    switch (c.choice) {
    case TermChoice::stdio:
        say(out, "sysop's console: the terminal on stdin/stdout, " + c.in.name);
        return;
    case TermChoice::dev_tty:
        say(out, "sysop's console: /dev/tty, the controlling terminal " + c.tty.name);
        return;
    case TermChoice::headless: break;
    }
    std::string why;
    // The way to answer without a screen of the door's own: the console is
    // served to any terminal of this machine.
    const std::string dir =
        door.console_dir.empty() ? std::string() : " --dir " + host_run_folder(door.console_dir.view());
    const std::string answer = "answer from any terminal of this machine with corvchat --attach " +
                               std::to_string(door_console_node()) + dir +
                               ", or watch every node with corvchat --monitor" + dir;
    std::string what_to_do;
    // Headless has two causes. Either stdin/stdout carry the caller, and the controlling terminal
    // is absent or is that same line, or they are no terminal and there is no controlling one.
    // Running the door from a terminal is suggested just for the second.
    if (c.probe.stdio_is_line) {
        why = "stdin/stdout are the caller's line";
        if (!c.tty.present)
            why += " and there is no controlling terminal";
        else
            why += ", and the controlling terminal " + c.tty.name +
                   " is that line too";
        what_to_do = answer;
    } else {
        why = "stdin is " + host_describe(c.in) + ", stdout " + host_describe(c.out) + ", and there is no controlling terminal";
        what_to_do = answer + " (or run the door from a terminal)";
    }
    say(out, "sysop's console: none: " + why);
    say(out, "  nothing is drawn here: the page rings on no screen of the door's own; " + what_to_do);
}

void say_display(std::FILE* out, const char* name)
{
    DisplayFile file = door_open_display(name, door.graphics_mode);
    if (file.fd >= 0) {
        // The search really opens the file, so the descriptor must be closed here; nothing is sent
        // from it.
        host_close(file.fd);
        say(out, std::string(name) + ": " + file.name);
        return;
    }
    // The names come in the order they were tried, without repeats: for "page" in mode 3 the list
    // is "page.ANS, page.ASC, page". A missing display file does not count as a failed start.
    std::string tried;
    for (const std::string& candidate : file.tried) tried += (tried.empty() ? "" : ", ") + candidate;
    say(out, std::string(name) + ": none of " + tried + " exists; the caller would see \"File " + name +
                 " missing - please inform sysop\"");
}

// Where an attached terminal would find this node; nothing is made or
// checked here, a start does that.
void say_attach(std::FILE* out)
{
    // Node 0 is served as node 1, so the command shown says --attach 1 for it.
    const int node = door_console_node();
    const std::string dir = host_run_folder(door.console_dir.view());
    std::string text = "console socket: " + host_console_socket_path(dir, node) + " (corvchat --attach " +
                       std::to_string(node);
    if (!door.console_dir.empty()) text += " --dir " + dir;
    text += ")";
    if (!door.console_group.empty()) text += ", group " + door.console_group.str() + " may attach too";
    say(out, text);
}

// What the door writes as the call goes on, judged without writing: a log
// that cannot be written costs a page (page.log ends the call) or the
// sysop's record of it, found only when it is too late.
void say_writable(std::FILE* out)
{
    struct Written {
        std::string what;
        std::string path;
    };
    // page.log is in the list whatever the configuration says; the other files join it when they
    // are switched on.
    std::vector<Written> files {{"page.log", "page.log"}};
    if (!door.log_file.empty()) files.push_back({"LOGFILE (the call log)", door.log_file.str()});
    if (!door.chat_log.empty()) files.push_back({"CHATLOG (the chat transcript)", door.chat_log.str()});
    if (door.notes) files.push_back({"notes.log (the callers' notes)", notes_file_name});
    std::vector<std::string> ok;
    for (const Written& w : files) {
        // The check and the warning use the absolute path, while the closing list keeps the
        // shorter name as configured.
        const std::string path = host_absolute_path(w.path);
        const std::string why = host_append_refusal(path);
        if (why.empty())
            ok.push_back(w.path);
        else
            say(out, "warning: " + w.what + " " + path + " cannot be written: " + why);
    }
    const std::string dir = host_run_folder(door.console_dir.view());
    std::string why = host_folder_refusal(dir);
    // Ownership and the like can be judged only on a folder that exists; one still to be made
    // passes if host_folder_refusal had no objection. The answer is taken from why, which this
    // call may fill, and not from its return value.
    if (why.empty() && host_path_facts(dir).kind == HostNodeKind::directory)
        host_run_folder_trusted(dir, door.console_dir.empty(), why);
    if (!why.empty())
        say(out, std::string("warning: the run folder ") + dir + (door.console_dir.empty() ? "" : " (CONSOLEDIR)") +
                     " cannot be used: " + why + "; no terminal can attach");
    if (why.empty()) {
        const std::string trust = host_run_folder_trust_note(dir);
        if (!trust.empty()) say(out, "warning: the run folder " + dir + ": " + trust);
    }
    std::string list;
    for (const std::string& name : ok) list += (list.empty() ? "" : ", ") + name;
    // The run folder is added to the files' line if nothing spoke against it. When no file can be
    // written the whole line is left out, even if the folder is usable.
    if (!list.empty()) say(out, "can be written (looked at, not written): " + list + (why.empty() ? ", the run folder" : ""));
}

} // namespace

std::string_view door_check_graphics_name(GraphicsMode mode)
{
    constexpr std::array<std::string_view, 6> names {
        "none", "plain text", "ASCII with .ASC screens", "ANSI", "ANSI with music", "RIP",
    };
    // A number past the table takes the last text; a negative one would too, as it turns into a
    // huge size_t. The result points at string literals, so it outlives the call.
    const auto n = static_cast<std::size_t>(graphics_number(mode));
    return n < names.size() ? names[n] : "RIP (a mode above RIP)";
}

// Of the call's state this reads the kind, the node and the drop file folder, but nothing about
// the caller, which door_print_summary reports.
void door_print_summary_files(std::FILE* out)
{
    for (const std::string& warning : config_warnings()) say(out, "warning: " + warning);
    say(out, "BBS kind: " + kind_name() + (command_line_kept().force_local ? " (/L)" : ""));
    const std::vector<std::string> paths = drop_file_paths(door.bbs_type, door.node_number, door.drop_file_dir.view());
    if (paths.empty()) {
        say(out, "drop file: none (" + kind_name() + " reads none)");
        return;
    }
    // As a start looks: the first name that is there, else every one tried.
    std::string path;
    HostNodeFacts f;
    for (const std::string& candidate : paths) {
        path = host_absolute_path(host_resolve_name(candidate));
        f = host_path_facts(path);
        // Anything that exists ends the search, even a directory: it is then reported as not a
        // regular file, and later names are not looked at.
        if (f.kind != HostNodeKind::missing) break;
    }
    std::string state = "found";
    if (f.kind == HostNodeKind::missing) {
        // After a full miss path holds the last name tried, so it goes back to the first, and the
        // rest follow without their folders. Four names A to D read "A ... not found (...); nor B,
        // C nor D".
        path = host_absolute_path(paths.front());
        state = "not found (" + host_error_text(f.err) + ")";
        for (std::size_t i = 1; i < paths.size(); ++i)
            state += (i == 1 ? "; nor " : i + 1 == paths.size() ? " nor " : ", ") +
                     paths[i].substr(paths[i].find_last_of('/') + 1);
    } else if (f.kind != HostNodeKind::regular) {
        state = "found, but " + host_kind_words(f.kind) + ", not a regular file";
    }
    // Without a slash find_last_of gives npos, and adding 1 wraps it to 0, so the whole path is
    // the name.
    const std::string name = path.substr(path.find_last_of('/') + 1);
    const std::string named = drop_dir_names_file(door.drop_file_dir.view()) ? " (/P names the file)" : "";
    say(out, "drop file: " + name + " at " + path + named + ", " + state);
}

// Returns true when a start here would end with a start-up error. Only say_line and its helpers
// can set that; missing display files, unwritable logs and an unusable run folder are reported but
// leave the result as it is.
bool door_print_summary(std::FILE* out)
{
    std::string caller = door.user_first_name.str();
    if (!door.user_last_name.empty()) {
        caller += ' ';
        caller += door.user_last_name.view();
    }
    std::string text = "caller: " + caller + " on node " + std::to_string(door.node_number) + ", " +
                       std::to_string(door.minutes_left) + " minutes left, graphics: " +
                       std::string(door_check_graphics_name(door.graphics_mode));
    if (!door.local_mode && door.graphics_mode != GraphicsMode::rip)
        text += " (a start also asks the caller's terminal for RIP)";
    say(out, text);
    if (!door.local_mode) say(out, charset_words());

    // As door_init decides it: the options only, nothing is taken or opened.
    comm_set_line_options(door.device_path, door.telnet, door.line_handle);
    // The options must be handed to the comm layer first, because this question passes it just the
    // back end and the port. Local and outgoing calls are ruled out beforehand, as neither uses
    // stdin/stdout as the caller's line.
    const bool stdio_is_line =
        !door.local_mode && !door_connects_out() && comm_stdio_is_line(door.use_fossil, door.com_port);
    // Foreseen once and shared, so that the line and the sysop's console are judged from the same
    // facts.
    const HostConsoleForesight console = host_term_foresee(stdio_is_line);
    bool start_fails = false;
    say_line(out, console, start_fails);
    say_console(out, console);
    say_attach(out);
    say_display(out, "page");
    say_display(out, "notavail");
    say_writable(out);
    return start_fails;
}
