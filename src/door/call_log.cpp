#include "door/call_log.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "door/door.h"
#include "host/append_file.h"
#include "host/files.h"
#include "host/host.h"
#include "host/trace.h"
#include "services/start_error.h"

namespace {

// idle: not a call's start (tests, --check); the node is door.node_number.
enum class NodeState { idle, unknown, known };
// The call log's state, owned here.
struct CallLog {
    NodeState node_state = NodeState::idle;
    bool warned = false;
    bool warning_now = false;
    // A call log that another process kept locked for a whole wait is tried
    // once per line after that, not waited for again at every event.
    int lock_wait_ms = host_append_lock_wait_ms;
};
CallLog log_state;

bool node_named_by_parameter()
{
    for (int i = 1; i <= host_arg_count(); ++i) {
        const std::string arg = host_arg(i);
        if (arg.size() >= 2 && arg[0] == '/' && std::toupper(static_cast<unsigned char>(arg[1])) == 'N') return true;
    }
    return false;
}

int logged_node()
{
    if (log_state.node_state == NodeState::unknown && !node_named_by_parameter()) return 0;
    return door.node_number;
}

} // namespace

std::string iso_local_time(const HostTime& when)
{
    const int offset = when.utc_offset_minutes;
    // The sign is printed apart from the digits: -30 minutes gives "-00:30", where a plain
    // division would lose the minus.
    const int distance = std::abs(offset);
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d", when.year, when.month, when.day,
                  when.hour, when.minute, when.second, offset < 0 ? '-' : '+', distance / 60, distance % 60);
    return stamp;
}

std::string call_log_line(const HostTime& when, int node, std::string_view event)
{
    std::string line = iso_local_time(when);
    line += " node ";
    line += std::to_string(node);
    line += ' ';
    line += event;
    line += '\n';
    return line;
}

int door_call_log(std::string_view event)
{
    // The trace keeps the call's events even when no call log is kept.
    host_trace("call", event);
    if (door.log_file.empty()) return 0;
    const int err = host_append_locked(door.log_file.str().c_str(),
                                       call_log_line(host_local_time(), logged_node(), event), log_state.lock_wait_ms);
    if (err == EWOULDBLOCK) log_state.lock_wait_ms = 0;
    if (err != 0 && !log_state.warned) {
        log_state.warned = true;
        log_state.warning_now = true;
        start_warning("Call log " + door.log_file.str() + " not written: " + host_append_error_text(err));
        log_state.warning_now = false;
    }
    return err;
}

void door_call_log_warning(std::string_view text)
{
    host_log_error(text);
    door_call_log("warning: " + std::string(text));
}

namespace {

void record_start_line(bool error, std::string_view text)
{
    // The warning of a failed call-log write is not itself logged.
    if (log_state.warning_now) return;
    door_call_log((error ? "error: " : "warning: ") + std::string(text));
}

} // namespace

void door_call_log_arm()
{
    log_state.node_state = NodeState::unknown;
    start_error_set_record(record_start_line);
}

bool door_call_log_armed() { return log_state.node_state != NodeState::idle; }

void door_call_log_node_known() { log_state.node_state = NodeState::known; }
