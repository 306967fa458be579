// The start-up error exit shared by the configuration and drop-file readers,
// and the sysop-only lines they write while the door starts.
//
// An error shows two BELs, "ERROR: " and the message, two more BELs (on the
// console, or on stderr where that reaches the sysop while no console is
// drawn), logs the line to the system log, waits 2000 ms and ends the
// program through the exit chain with exit code 1: a door that did not
// start never reports success to the BBS.
//
// Operations
//   start_message(text)       a line on the local console (and the echo)
//   start_warning(text)       a start-up line for something the door goes on
//                             without: the console, the echo, the system
//                             log and stderr where it reaches the sysop
//   start_error_show(message) the BELs, the ERROR line, the 2000 ms wait
//   start_error_exit()        end with start_error_exit_code
//   start_error_set_echo(on)  also write every line above to stderr (--check
//                             has no screen)
//   start_error_set_record(fn) hand each error's message and each warning to
//                             fn as well (the door's call log)
#pragma once

#include <string_view>

// The same for --check and a call: a door that did not start never says it did.
constexpr int start_error_exit_code = 1;

void start_message(std::string_view text);
void start_warning(std::string_view text);
void start_error_show(std::string_view message);
[[noreturn]] void start_error_exit();
void start_error_set_echo(bool to_stderr);
void start_error_set_record(void (*record)(bool error, std::string_view text));
