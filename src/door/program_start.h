// The program's start and end as the door core offers them, so that the
// program itself needs nothing below the door.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Signals, the console, the serial layer, the multitasker probe.
void door_program_start(int argc, char** argv);
// The parameters the door reads from now on (the entry took its option).
void door_program_set_args(const std::vector<std::string>& args);
// Ends the program through the exit chain.
[[noreturn]] void door_program_end(int code);
// Runs a program that comes with corvchat (the web gateway) in this one's
// place with the same arguments; returns only when it could not, with why.
std::string door_program_run_helper(const char* name, char** argv);

// A plain file of that name exists (the name taken as it is).
bool door_is_plain_file(const std::string& name);
// Appends one line to a log file under its lock, whole or not at all;
// 0 or the error number.
int door_append_log_line(const char* name, std::string_view line);
// When the append failed only because another process kept the log locked
// (or the door began to end while it waited): warns the sysop that the line
// was not written and returns true, so that the call goes on. False for any
// other error, which stays the caller's to report.
bool door_warn_if_log_locked(const char* name, int err);
