/*
 * Passes the program's start, end and log writes on to the host, console and serial layers, mostly
 * one call each. Only the lock warning makes a decision of its own, from the error number a failed
 * append gave.
 */
#include "door/program_start.h"

#include <cerrno>
#include <string>

#include "comm/comm.h"
#include "comm/uart.h"
#include "console/console.h"
#include "host/append_file.h"
#include "host/files.h"
#include "host/helper_program.h"
#include "host/host.h"
#include "services/multitasker.h"
#include "services/start_error.h"

void door_program_start(int argc, char** argv)
{
    host_init(argc, argv);
    console_init();
    uart_driver_init();
    comm_init();
    detect_multitasker();
}

void door_program_set_args(const std::vector<std::string>& args) { host_set_args(args); }

void door_program_end(int code) { host_exit(code); }

bool door_is_plain_file(const std::string& name) { return host_is_regular_file(name); }

std::string door_program_run_helper(const char* name, char** argv) { return host_exec_helper(name, argv); }

int door_append_log_line(const char* name, std::string_view line) { return host_append_locked(name, line); }

bool door_warn_if_log_locked(const char* name, int err)
{
    // Any other number, 0 included, returns false without a warning, so the result of
    // door_append_log_line can be passed in unchecked.
    if (err != EWOULDBLOCK && err != EINTR) return false;
    start_warning(std::string(name) + " not written: " + host_append_error_text(err));
    return true;
}
