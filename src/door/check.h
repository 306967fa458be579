// `corvchat --check`: what the door understood from door.ctl, the parameters
// and the drop file, printed as one field=value line per DoorState field.
//
// Operations
//   door_check_read()      the reading steps of door_init on `door`: start
//                          values, read_config, the drop file and the
//                          adjustments after it; no port, no probe, no screen
//   door_print_check(out)  the field=value lines (plus fossil_no_init and
//                          multitasker_kind)
//   door_check_main()      fast waits, errors exit 1 and echo on stderr,
//                          door_check_read, print on stdout; returns 0.
//                          The door's parameters must already be the host's
//                          (host_set_args without "--check").
#pragma once

#include <cstdio>

#include "door/init.h"

void door_check_read();
void door_print_check(std::FILE* out);
int door_check_main();
