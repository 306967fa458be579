/*
 * Passes the page flow's sound, terminal and clock requests straight to the host layer and keeps
 * no state of its own.
 */
#include "services/speaker.h"

#include "host/console_server.h"
#include "host/host.h"

void console_sound(int hz) { host_sound(hz); }

void console_nosound() { host_nosound(); }

void console_sound_for(int hz, int ms) { host_sound_for(hz, ms); }

bool console_clients_attached() { return host_console_attached(); }

void console_client_tone(int hz, int ms)
{
    // A pitch of 0 or less sends nothing.
    if (hz > 0) host_console_bell(static_cast<std::uint16_t>(hz), static_cast<std::uint16_t>(ms));
}

ConsoleDateTime console_date_time()
{
    const HostTime t = host_local_time();
    return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}
