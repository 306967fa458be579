// `corvchat --check`: what the door understood from door.ctl, the parameters
// and the drop file, and what a start here would do with it: first a summary
// for people, each line beginning "# ", then one field=value line per
// DoorState field for scripts (those lines never change form).
//
// Nothing is opened that a start would open: no port, no serial device, no
// /dev/tty; nothing is probed. What the summary says of descriptors, devices
// and terminals comes from stat, access and /proc (host/facts.h); the display
// files are chosen with the door's own rule (display_file.h).
//
// Operations
//   door_print_check(out)          the field=value lines (plus fossil_no_init
//                                  and multitasker_kind)
//   door_print_summary_files(out)  "# " lines known once door.ctl is read:
//                                  the BBS kind and its drop file
//   door_print_summary(out)        "# " lines once the drop file is read: the
//                                  caller, the line, the sysop's console and
//                                  the display files; true when they found
//                                  what ends a start here (a device or
//                                  descriptor that does not open or is not
//                                  the line, no such port)
//   door_check_graphics_name(m)    a graphics mode by name
//   door_check_main()              fast waits; start-up errors exit 1 and, as
//                                  fatal errors, echo on stderr; the reading
//                                  phases of door_init with the summary and the
//                                  fields on stdout; returns 1 when a start
//                                  would fail, else 0. The door's
//                                  parameters must already be the host's
//                                  (host_set_args without "--check").
#pragma once

#include <cstdio>
#include <string_view>

#include "common/door_types.h"
#include "door/init.h"

void door_print_check(std::FILE* out);
void door_print_summary_files(std::FILE* out);
[[nodiscard]] bool door_print_summary(std::FILE* out);
std::string_view door_check_graphics_name(GraphicsMode mode);
int door_check_main();
