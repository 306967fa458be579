// The call log: one line per event of a call (start, page, answer, chat,
// end, start-up errors), for a sysop who was not at the door's screen.
//
// Each line is "<ISO 8601 local time> node <N> <event>", appended to
// door.log_file in the door's folder with one locked write, whole or not at
// all (the page.log append rules). LOGFILE OFF leaves door.log_file empty and
// the call log unwritten. Texts from the caller (name, reason) are CP437 and
// stored as UTF-8. A write that fails never ends or disturbs the call: the
// sysop gets one warning, for the first failure.
//
// A call's lines, in order:
//   start caller "ANN LEE", descriptor stdin/stdout, graphics ansi
//   page reason "Need help"
//   page answered after 1 s              (or: page not answered)
//   chat ended after 02:15 by sysop ESC
//   end normal, exit code 0
// and at any moment, for a connection to the console socket turned away:
//   console connection refused: uid 1002 (pid 4242): <why>
// and for a door that did not start:
//   error: Cannot open drop file /bbs/node1/DOOR.SYS: No such file or directory
//   end start-up error, exit code 1
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/counted_string.h"

struct HostTime;
struct ProgramEnd;

// "2026-12-24T18:03:07+01:00": the moment with its zone's offset.
std::string iso_local_time(const HostTime& when);
// The line for an event at that moment, newline included.
std::string call_log_line(const HostTime& when, int node, std::string_view event);
// Appends the event's line; 0, or the error number of the append.
int door_call_log(std::string_view event);
// A warning for the sysop's records alone, for a moment when the console
// shows the caller's text (the chat): the system log and the call log
// ("warning: " and the text), nothing on the screen.
void door_call_log_warning(std::string_view text);

// ---- the call's events -------------------------------------------------

// door_init, first: from here start-up errors, warnings and the program's
// end reach the call log (--check and --show never arm it). Until the drop
// file is read the node is the one /N names, or 0.
void door_call_log_arm();
bool door_call_log_armed();
// The drop file is read: the node is known.
void door_call_log_node_known();
// door_init, last: the caller, the connection and the graphics mode.
void door_call_log_start();
void door_call_log_page(const Text& reason);
// How the page ended; the chat begins with an answered page.
enum class PageOutcome {
    answered,
    not_answered,
    // Outside PAGEHOURS: nobody was called.
    outside_hours,
};
void door_call_log_page_end(PageOutcome outcome);
// door_exit: the chat still running ended by the program's end, then the
// end line. Written once, whatever way the program ends.
void door_call_log_end();

// ---- the trace (TRACE in door.ctl; host/trace.h) ------------------------

// door_init, once door.ctl is read: the trace opened (a path that cannot be
// traced into is a warning; the call goes on), the program, its folder and
// parameters, what door.ctl said and what stdin and stdout are.
void door_trace_start(const Text& config_name);
// Which drop file was read, and who and what it says the call is.
void door_trace_drop_file();
// Which connection is the caller's, why, and telnet or not.
void door_trace_connection();
// What the RIP and character-set probes found.
void door_trace_probes();

// ---- their texts (pure) --------------------------------------------------

// The caller's connection as the start line names it: local, serial
// <device>, descriptor <n>|stdin/stdout, telnet descriptor <n>|stdin/stdout,
// connect-out [telnet] <host>:<port>. The start line adds, for DOOR32.SYS,
// why that line was taken (door_line_reason).
std::string call_connection_text();
// Why that connection: the setting or the drop file that chose it.
std::string call_connection_reason();
std::string call_start_event();
std::string page_outcome_event(PageOutcome outcome, std::int64_t waited_ms);
// "00:42", "61:05".
std::string chat_length_text(std::int64_t seconds);
// Who or what ended a chat that the program's end cut short.
std::string chat_cut_by(const ProgramEnd& end);
std::string call_end_event(const ProgramEnd& end, int exit_code);
