// The call log: one line per event of a call (start, page, answer, chat,
// end, start-up errors), for a sysop who was not at the door's screen.
//
// Each line is "<ISO 8601 local time> node <N> <event>", appended to
// door.log_file in the door's folder with one locked write, whole or not at
// all (the page.log append rules). LOGFILE OFF leaves door.log_file empty and
// the call log unwritten.
#pragma once

#include <string>
#include <string_view>

struct HostTime;

// The line for an event at that moment, newline included.
std::string call_log_line(const HostTime& when, int node, std::string_view event);
// Appends the event's line; 0, or the error number of the append.
int door_call_log(std::string_view event);
