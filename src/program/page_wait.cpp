// A page long enough to answer from afar. A terminal bell every second for
// minutes is a nuisance to anyone near this machine, so once somebody away
// from it can hear the page (an attached terminal, or PAGECMD telling the
// sysop elsewhere) the speaker here rings only the usual nine cycles; the
// attached terminals ring every cycle, since they are where the sysop is.
#include "program/page_wait.h"

#include <cstdint>

#include "door/door.h"
#include "services/speaker.h"

namespace {

constexpr int nearby_cycles = 9;
constexpr int tone_hz = 220;
constexpr int tone_ms = 500;

bool heard_afar() { return console_clients_attached() || !door.page_command.empty(); }

} // namespace

void page_tone(int cycle)
{
    if (cycle < nearby_cycles || !heard_afar())
        console_sound_for(tone_hz, tone_ms);
    else
        console_client_tone(tone_hz, tone_ms);
}

bool page_caller_stops(int cycle)
{
    // With the usual nine cycles the caller's keys wait until the page is
    // over, as they always have. A local call's keys are the sysop's: they
    // answer the page, so there is no caller to tell.
    if (door.page_seconds <= nearby_cycles || cycle < nearby_cycles - 1 || door.local_mode) return false;
    if (cycle == nearby_cycles - 1) {
        door_writeln("");
        door_set_fore(14);
        door_writeln("The sysop is being called elsewhere too; press any key to stop waiting.");
        return false;
    }
    // The key is used up: it stops the wait and answers nothing after it.
    // A key typed earlier in the page counts as well.
    std::uint8_t key = 0;
    return door_poll_remote(key);
}
