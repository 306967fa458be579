// The phases of door_init, for --check, which reads exactly as a start does
// but opens no line, probes nothing and sends nothing.
#pragma once

#include <string>

#include "common/counted_string.h"
#include "config/config.h"
#include "dropfile/dropfile.h"

// read_config's and read_drop_file's references into `door`.
ConfigFields door_config_fields();
DropFileFields door_drop_fields();

// Start values, the exit procedure, the configuration, the local colours,
// the start time and the drop file: everything up to the port steps.
void door_init_read(const Text& config_name);
// Its two halves: everything before the drop file, and the drop file.
void door_init_read_config(const Text& config_name);
void door_init_read_drop();
// Why the door serves the line it does, where DOOR32.SYS and the command
// line both had a say ("/H127.0.0.1:2323; DOOR32.SYS handle -1 not used");
// empty for other kinds. Known once the drop file is read.
std::string door_line_reason();
// The line is DOOR32.SYS's handle (comm type 1 or 2, or a socket under
// comm type 0), not one /H named.
bool door_line_named_by_door32();
// What follows the line without using it: /R for a local call, the working
// colours, names in upper case and cut to 30, node 0 to 1, the DOS kind.
void door_init_after_line();
// A DEVICEn is set for the port: it comes before /H and stdin/stdout.
bool door_port_has_device();
// /H<host>:<port> makes the line: a start connects (not when a DEVICEn
// comes first). With DOOR32.SYS too: /H is what the BBS said explicitly.
bool door_connects_out();
// The target as /H names it: host:port, or [host]:port for IPv6.
std::string door_connect_target();
// The start-up errors of a descriptor that cannot be the caller's line,
// named as /H or DOOR32.SYS gave it.
std::string door_line_handle_not_open(int fd);
std::string door_line_handle_is_sysop(int fd);
// What the descriptor must be: for /H a terminal, a socket or a pipe (not
// a file, a folder or /dev/null); for DOOR32.SYS as its comm type says, a
// socket for telnet, a terminal or a socket for serial.
bool door_line_handle_kind_ok(int fd);
std::string door_line_handle_wrong_kind(int fd);
