// The call's events in the call log, and their texts.
#include <cstdio>
#include <string>

#include "comm/comm.h"
#include "common/end_cause.h"
#include "config/config.h"
#include "door/call_log.h"
#include "door/chat_record.h"
#include "door/door.h"
#include "door/init.h"
#include "door/line.h"
#include "host/cp437.h"
#include "host/facts.h"
#include "host/files.h"
#include "host/host.h"
#include "host/trace.h"
#include "services/start_error.h"

namespace {

// What the call's events remember between them, owned here.
struct CallEvents {
    // The host_now_ms reading at the start of the latest page, kept by door_call_log_page for
    // door_call_log_page_end to measure the wait.
    std::int64_t page_began_ms = 0;
    // Goes true with the first end event and is not reset, so repeated calls of door_call_log_end
    // leave a single end line.
    bool end_written = false;
};
CallEvents events;

const char* graphics_name(GraphicsMode mode)
{
    switch (mode) {
    case GraphicsMode::unset: return "unset";
    case GraphicsMode::text: return "text";
    case GraphicsMode::ascii: return "ascii";
    case GraphicsMode::ansi: return "ansi";
    case GraphicsMode::ansi_music: return "ansi-music";
    case GraphicsMode::rip: return "rip";
    }
    // Reached by a value that is no enumerator; the switch has no default, so a compiler can warn
    // when a new mode lacks its name.
    return "unset";
}

std::string descriptor_text(int fd) { return fd >= 0 ? "descriptor " + std::to_string(fd) : "descriptor stdin/stdout"; }

} // namespace

// The first matching case wins: local, connecting out, FOSSIL on a given handle, a serial device,
// and last stdin/stdout. A given handle thus outranks a DEVICE entry. call_connection_reason tests
// the line's cases in the same order, because door_trace_connection puts both texts into one
// record.
std::string call_connection_text()
{
    if (door.local_mode) return "local";
    if (door_connects_out()) return std::string("connect-out ") + (door.telnet ? "telnet " : "") + door_connect_target();
    if (door.use_fossil && door.line_handle >= 0) return (door.telnet ? "telnet " : "") + descriptor_text(door.line_handle);
    // A named device (or the built-in driver's own) is a serial line.
    const bool named = door.com_port >= 1 && door.com_port <= 4 && !door.device_path[door.com_port - 1].empty();
    // A port that counts as named is 1 to 4, so the index is in range: COM2 reads device_path[1].
    // Without a name the port's device is asked for, and if that is empty too the text falls back
    // to, say, "serial COM2".
    if (!door.use_fossil || named) {
        const std::string device = named ? door.device_path[door.com_port - 1].str() : comm_port_device(door.com_port);
        return "serial " + (device.empty() ? "COM" + std::to_string(door.com_port) : device);
    }
    return (door.telnet ? "telnet " : "") + descriptor_text(-1);
}

std::string call_start_event()
{
    // Where DOOR32.SYS and the command line both named a line, which was
    // taken and why: a hand-over that failed is mended from this.
    const std::string reason = door_line_reason();
    return "start caller \"" + cp437_text_to_utf8(door_caller_name()) + "\", " + call_connection_text() +
           (reason.empty() ? "" : " (" + reason + ")") + ", graphics " + graphics_name(door.graphics_mode);
}

std::string page_outcome_event(PageOutcome outcome, std::int64_t waited_ms)
{
    switch (outcome) {
    // Half a second is added before the division to round to the nearest second: 1499 ms gives 1
    // s, 1500 ms gives 2 s.
    case PageOutcome::answered: return "page answered after " + std::to_string((waited_ms + 500) / 1000) + " s";
    case PageOutcome::not_answered: return "page not answered";
    case PageOutcome::outside_hours: return "page outside the paging hours (PAGEHOURS " + door.page_hours.str() + ")";
    }
    return "page ended";
}

std::string chat_length_text(std::int64_t seconds)
{
    char text[32];
    // Minutes are not carried into hours and may pass two digits: 3725 seconds give 62:05.
    std::snprintf(text, sizeof text, "%02lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

std::string chat_cut_by(const ProgramEnd& end)
{
    switch (end.cause) {
    case EndCause::hang_up: return "caller hang-up";
    case EndCause::terminated: return "SIGTERM";
    case EndCause::interrupted: return "Ctrl-Break (SIGINT)";
    case EndCause::inactivity: return "inactivity timeout";
    case EndCause::fatal_error: return "fatal error " + std::to_string(end.error);
    case EndCause::normal:
    case EndCause::start_error: break;
    }
    return "the door's end";
}

std::string call_end_event(const ProgramEnd& end, int exit_code)
{
    std::string what;
    switch (end.cause) {
    case EndCause::normal: what = "normal"; break;
    case EndCause::hang_up: what = "hang-up"; break;
    case EndCause::terminated: what = "SIGTERM"; break;
    case EndCause::interrupted: what = "Ctrl-Break (SIGINT)"; break;
    case EndCause::inactivity: what = "inactivity timeout"; break;
    case EndCause::fatal_error: {
        std::string_view message = end.message;
        constexpr std::string_view shown_as = "Fatal error: ";
        // The prefix is cut because the event says "fatal error" itself: error 28 with the message
        // "Fatal error: disk full" becomes "fatal error 28 (disk full)". substr clamps its length,
        // so a shorter or empty message is simply no match.
        if (message.substr(0, shown_as.size()) == shown_as) message.remove_prefix(shown_as.size());
        what = "fatal error " + std::to_string(end.error);
        if (!message.empty()) what += " (" + std::string(message) + ")";
        break;
    }
    case EndCause::start_error: what = "start-up error"; break;
    }
    return "end " + what + ", exit code " + std::to_string(exit_code);
}

void door_call_log_start() { door_call_log(call_start_event()); }

void door_call_log_page(const Text& reason)
{
    // The clock is read before the event is written, so time spent on the log counts towards the
    // wait.
    events.page_began_ms = host_now_ms();
    door_call_log("page reason \"" + cp437_text_to_utf8(reason.view()) + "\"");
}

void door_call_log_page_end(PageOutcome outcome)
{
    door_call_log(page_outcome_event(outcome, host_now_ms() - events.page_began_ms));
    if (outcome == PageOutcome::answered) door_chat_begin();
}

void door_call_log_end()
{
    // Returning while the log is not armed leaves end_written false, so a later call can still
    // write the event.
    if (events.end_written || !door_call_log_armed()) return;
    // Set before the work below, so that a call made while it runs returns at once instead of
    // writing a second end.
    events.end_written = true;
    // A copy, so the correction below changes the two texts made from it and not the program's
    // recorded cause.
    ProgramEnd end = end_cause();
    // A line that dropped where nothing noted it (a held transmitter's
    // wait) is still a hang-up, not a normal end.
    if (end.cause == EndCause::normal && !door.local_mode && door.port_open && !line_carrier())
        end.cause = EndCause::hang_up;
    // The chat is cut first, with the corrected cause, so that its text and the end event give the
    // same reason.
    door_chat_cut(chat_cut_by(end));
    door_call_log(call_end_event(end, host_exit_status()));
}

// ---- the trace's records of the start-up --------------------------------

std::string call_connection_reason()
{
    // Tested before door_line_reason: once /L has made the call local, words about the choice
    // between two lines would not explain the connection.
    if (door.local_mode && command_line_kept().force_local) return "/L makes the call local";
    // DOOR32.SYS's handle and comm type against /H: the start line's words.
    if (std::string why = door_line_reason(); !why.empty()) return why;
    if (door.local_mode) {
        if (door.bbs_type == BbsType::local) return "BBSTYPE LOCAL in door.ctl";
        return "the drop file says the caller is at the sysop's keyboard";
    }
    if (door_connects_out()) return "/H names a host and a port: the door connects out to it";
    const std::string com = "COM" + std::to_string(door.com_port);
    if (door.use_fossil && door.line_handle >= 0) {
        std::string why = "FOSSIL on descriptor " + std::to_string(door.line_handle) + " (/H";
        // The bracket stays open until the return, so that the DOOR32.SYS part can be added inside
        // it.
        if (door.bbs_type == BbsType::door32)
            why += " or DOOR32.SYS's handle; comm type " + std::to_string(door.door32_comm_type);
        return why + ")";
    }
    if (door_port_has_device())
        return com + " has DEVICE" + std::to_string(door.com_port) + " " + door.device_path[door.com_port - 1].str() +
               " in door.ctl";
    if (!door.use_fossil) return "the built-in driver on " + com + " (no FOSSIL key)";
    return "FOSSIL with neither /H nor DEVICE" + std::to_string(door.com_port) + ": the BBS's stdin/stdout";
}

namespace {

std::string telnet_reason()
{
    if (door.telnet) return "telnet spoken on the line (TELNET, or DOOR32.SYS comm type 2)";
    if (door.telnet_off) return "plain bytes (TELNET OFF)";
    return "plain bytes (no TELNET)";
}

std::string parameters_text()
{
    std::string text;
    // Arguments are numbered from 1, with the count included. They are joined by plain spaces
    // without quotes, so a parameter holding a space reads like two.
    for (int i = 1; i <= host_arg_count(); ++i) {
        if (i > 1) text += ' ';
        text += host_arg(i);
    }
    return text.empty() ? "none" : text;
}

} // namespace

void door_trace_start(const Text& config_name)
{
    if (door.trace_file.empty()) return;
    const std::string why = host_trace_open(door.trace_file.str());
    if (!why.empty()) {
        // A trace that cannot be opened costs a warning and the records below; the caller of this
        // function is not told.
        start_warning("TRACE " + door.trace_file.str() + " not written: " + why);
        return;
    }
    host_trace("start", program_name);
    std::string folder = host_absolute_path(".");
    // A path ending in "/." loses that ending: "/bbs/door/." becomes "/bbs/door". The length test
    // leaves a bare "/." alone, since cutting it would leave an empty name.
    if (folder.size() > 2 && folder.ends_with("/.")) folder.resize(folder.size() - 2);
    host_trace("start", "folder " + folder);
    host_trace("start", "parameters " + parameters_text());
    host_trace("config", "read " + config_name.str() + ": BBSTYPE " + std::string(config_bbs_type_name(door.bbs_type)) +
                             (door.use_fossil ? ", FOSSIL" : ", built-in driver") + ", COM" +
                             std::to_string(door.com_port) + ", CHARSET " +
                             std::string(config_charset_name(door.charset)));
    host_trace("start", "stdin: " + host_trace_descriptor(0));
    host_trace("start", "stdout: " + host_trace_descriptor(1));
}

void door_trace_drop_file()
{
    if (!host_trace_on()) return;
    const std::string name = drop_file_name(door.bbs_type, door.node_number);
    if (name.empty())
        host_trace("dropfile", "none read (BBSTYPE " + std::string(config_bbs_type_name(door.bbs_type)) + ")");
    else
        host_trace("dropfile", "read " + host_absolute_path(host_resolve_name(door.drop_file_dir.str() + name)));
    host_trace("dropfile", "caller \"" + cp437_text_to_utf8(door_caller_name()) + "\", node " +
                               std::to_string(door.node_number) + ", COM" + std::to_string(door.com_port) + " at " +
                               std::to_string(door.baud_rate) + ", graphics " + graphics_name(door.graphics_mode) +
                               (door.local_mode ? ", local" : ", remote"));
}

void door_trace_connection()
{
    if (!host_trace_on()) return;
    host_trace("line", call_connection_text() + ": " + call_connection_reason());
    // Telnet and the descriptor concern the caller's line, so a local call gets the first record
    // alone.
    if (!door.local_mode) host_trace("line", telnet_reason());
    if (!door.local_mode && door.use_fossil && door.line_handle >= 0)
        host_trace("line", "descriptor " + std::to_string(door.line_handle) + ": " +
                               host_trace_descriptor(door.line_handle));
}

void door_trace_probes()
{
    if (!host_trace_on() || door.local_mode) return;
    // Whether RIP was answered is read from the graphics mode, and the character set is the one in
    // force now, so the record tells the probes' result only when written after them.
    host_trace("probe", std::string("RIP ") +
                            (!door.rip_check ? "not asked (RIPCHECK OFF)"
                                             : door.graphics_mode == GraphicsMode::rip ? "answered" : "no answer") +
                            "; character set " + std::string(config_charset_name(door.charset)));
}
