// Date and time of day, with a fixed-clock seam for tests.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <sys/time.h>

#include "host/host.h"
#include "host/test_switch.h"

namespace {

// The clock's test seam, owned here: a fixed time, once looked for.
struct Clock {
    std::optional<HostTime> fixed_time;
    bool env_checked = false;
};
Clock clock_seam;

void check_env_clock()
{
    if (clock_seam.env_checked) return;
    clock_seam.env_checked = true;
    const char* text = host_test_switch(TestSwitch::clock);
    if (!text) return;
    HostTime t;
    if (std::sscanf(text, "%d-%d-%d %d:%d:%d", &t.year, &t.month, &t.day, &t.hour, &t.minute, &t.second) == 6)
        clock_seam.fixed_time = t;
}

// The fixed time as local time for mktime, which settles summer time.
std::tm fixed_tm()
{
    std::tm tm {};
    tm.tm_year = clock_seam.fixed_time->year - 1900;
    tm.tm_mon = clock_seam.fixed_time->month - 1;
    tm.tm_mday = clock_seam.fixed_time->day;
    tm.tm_hour = clock_seam.fixed_time->hour;
    tm.tm_min = clock_seam.fixed_time->minute;
    tm.tm_sec = clock_seam.fixed_time->second;
    tm.tm_isdst = -1;
    return tm;
}

} // namespace

void host_set_fixed_time(const HostTime* time)
{
    clock_seam.env_checked = true;
    if (time)
        clock_seam.fixed_time = *time;
    else
        clock_seam.fixed_time.reset();
}

HostTime host_local_time()
{
    check_env_clock();
    if (clock_seam.fixed_time) {
        // The zone's offset on the fixed day, as the real clock would give it.
        HostTime t = *clock_seam.fixed_time;
        std::tm tm = fixed_tm();
        if (std::mktime(&tm) != static_cast<time_t>(-1)) t.utc_offset_minutes = static_cast<int>(tm.tm_gmtoff / 60);
        return t;
    }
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
    t.utc_offset_minutes = static_cast<int>(tm.tm_gmtoff / 60);
    return t;
}

std::int64_t host_wall_seconds()
{
    check_env_clock();
    if (!clock_seam.fixed_time) return static_cast<std::int64_t>(std::time(nullptr));
    std::tm tm = fixed_tm();
    return static_cast<std::int64_t>(std::mktime(&tm));
}
