// A console connection as the web gateway holds it: opened with what it
// wants, keys sent without blocking, and the run folder's events read away.
// The gateway waits on these descriptors in its own loop.
//
// Operations
//   host_console_open         connect and say hello with wants
//   host_console_send_keys    keys out now; false when the door does not take them
//   host_folder_events_drain  read an inotify descriptor's events away
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum class ConsoleOpen { ok, refused, failed };
ConsoleOpen host_console_open(const std::string& path, std::uint8_t wants, int& fd, std::string& why);
bool host_console_send_keys(int fd, std::string_view keys);
void host_folder_events_drain(int fd);
