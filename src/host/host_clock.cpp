// Date and time of day, with a fixed-clock seam for tests.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sys/time.h>

#include "host/host.h"

namespace {

std::optional<HostTime> fixed_time;
bool env_checked = false;

void check_env_clock()
{
    if (env_checked) return;
    env_checked = true;
    const char* text = std::getenv("CORVCHAT_CLOCK");
    if (!text) return;
    HostTime t;
    if (std::sscanf(text, "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second) == 6)
        fixed_time = t;
}

} // namespace

void host_set_fixed_time(const HostTime* time)
{
    env_checked = true;
    if (time)
        fixed_time = *time;
    else
        fixed_time.reset();
}

HostTime host_local_time()
{
    check_env_clock();
    if (fixed_time) return *fixed_time;
    timeval tv {};
    gettimeofday(&tv, nullptr);
    std::tm tm {};
    time_t secs = tv.tv_sec;
    localtime_r(&secs, &tm);
    HostTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.hundredths = static_cast<int>(tv.tv_usec / 10000);
    return t;
}
