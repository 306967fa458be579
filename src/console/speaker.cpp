/*
 * Passes the speaker calls and the local clock straight to the host layer.
 */
#include "console/speaker.h"

#include "host/host.h"

void console_sound(int hz) { host_sound(hz); }

void console_nosound() { host_nosound(); }

ConsoleDateTime console_date_time()
{
    const HostTime t = host_local_time();
    return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}
