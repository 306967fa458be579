// The switches through which the whole-program tests steer a door from its
// environment: virtual delays, a fixed clock, the tone and screen files.
//
// Only a test build reads them (CMake's CORV_TEST_SWITCHES, on wherever the
// tests and benchmarks are built). In any other build every switch reads as
// unset, whatever the environment holds, so that whoever can set a door's
// environment cannot bend its clock or make it write a file of his naming.
//
// Operations
//   host_test_switch(which)        the switch's text, or null when unset
//   host_test_file_write(which, bytes, append)   the file a switch names,
//                                  written as the logs are: no link followed,
//                                  plain files of this user's only
#pragma once

#include <string_view>

enum class TestSwitch {
    fast,            // CORVCHAT_FAST=1: delays pass in virtual time
    fast_ms,         // CORVCHAT_FAST_MS=n: virtual for the first n ms only
    fast_keys,       // CORVCHAT_FAST_KEYS=1: empty key waits virtual too
    clock,           // CORVCHAT_CLOCK="YYYY-MM-DD HH:MM:SS": a fixed clock
    tone_log,        // CORVCHAT_TONE_LOG=path: "hz ms" per tone, appended
    screen_dump,     // CORVCHAT_SCREEN_DUMP=path: the last screen, at exit
    client_stall_ms, // CORVCHAT_CLIENT_STALL_MS=n: an attached client's stall bound
};

// Null when the switch is unset, and always in a build without the switches.
const char* host_test_switch(TestSwitch which);

// Writes bytes to the file the switch names (nothing when it is unset):
// appended, or replacing what the file held. A symbolic link is not
// followed and anything but a plain file of this user's is left as it is,
// never truncated. Returns 0 or the errno that refused it.
int host_test_file_write(TestSwitch which, std::string_view bytes, bool append);
