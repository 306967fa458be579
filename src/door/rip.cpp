// RIP detection: a RIPscrip terminal answers ESC [ ! with "RIP...".
#include "console/console.h"
#include "door/door.h"
#include "door/line.h"
#include "host/host.h"
#include "services/multitasker.h"

namespace {

constexpr std::string_view hide_sequence {"\x1B[0;30m\r\n", 9};
constexpr std::string_view query_sequence {"\x1B[!", 3};
constexpr int answer_delay_ms = 222;
constexpr int pass_ms = 2;
constexpr std::int16_t last_pass = 666;
constexpr std::int16_t last_char = 13;
constexpr std::int16_t slice_every = 50;

} // namespace

bool door_detect_rip()
{
    if (door.local_mode) return false;
    door_send_remote(Text(hide_sequence));
    console_writeln("");
    console_writeln("Checking for RIP");
    door_send_remote(Text(query_sequence));
    host_delay(answer_delay_ms);

    Text answer;
    std::int16_t passes = 0;
    std::int16_t chars = 0;
    door.last_key_remote = false;
    // Passes keep to a 2 ms schedule: a time slice that blocked for a while
    // is made up by the passes after it, so the probe keeps its 1.6 s.
    std::int64_t schedule = host_now_ms();
    do {
        std::uint8_t c = 0;
        ++passes;
        if (!line_carrier()) door_carrier_lost();
        if (door_poll_remote(c)) door.last_key_remote = true;
        if (c != 0) {
            answer.push_back(static_cast<char>(c));
            ++chars;
        } else if (passes % slice_every == 0) {
            // At most the passes up to the next slice: an answer ends it sooner.
            door_time_slice(schedule + slice_every * pass_ms);
        }
        schedule += pass_ms;
        std::int64_t wait = schedule - host_now_ms();
        if (wait > 0) host_delay(static_cast<int>(wait));
    } while (passes <= last_pass && chars <= last_char);

    bool rip = answer.size() >= 3 && answer.view().substr(0, 3) == "RIP";
    if (rip) {
        console_writeln("Rip Detected");
        std::uint8_t extra = 0;
        if (door_poll_remote(extra)) door.last_key_remote = true;
    }
    door_writeln("");
    return rip;
}
