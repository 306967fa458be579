#include "door/call_log.h"

#include <cstdio>
#include <cstdlib>

#include "door/door.h"
#include "host/append_file.h"
#include "host/host.h"

std::string call_log_line(const HostTime& when, int node, std::string_view event)
{
    const int offset = when.utc_offset_minutes;
    const int distance = std::abs(offset);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d%c%02d:%02d node %d ", when.year, when.month,
                  when.day, when.hour, when.minute, when.second, offset < 0 ? '-' : '+', distance / 60, distance % 60,
                  node);
    std::string line = stamp;
    line += event;
    line += '\n';
    return line;
}

int door_call_log(std::string_view event)
{
    if (door.log_file.empty()) return 0;
    return host_append_locked(door.log_file.str().c_str(), call_log_line(host_local_time(), door.node_number, event));
}
