// RIP detection: ask the caller's terminal and look for "RIP" in its answer.
#include "console/console.h"
#include "console/multitasker.h"
#include "door/door.h"
#include "door/line.h"
#include "host/host.h"

namespace {

constexpr const char* hiding_sequence = "\x1b[0;30m\r\n";
constexpr const char* query_sequence = "\x1b[!";
constexpr int wait_after_query_ms = 222;
constexpr int wait_per_pass_ms = 2;
constexpr int most_passes = 666;     // the loop ends past this many passes
constexpr int most_characters = 13;  // ... or past this many characters
constexpr int slice_every = 50;

} // namespace

bool door_detect_rip()
{
    if (door.local_mode) return false;
    door_send_remote(hiding_sequence);
    console_writeln("");
    console_writeln("Checking for RIP");
    door_send_remote(query_sequence);
    host_delay(wait_after_query_ms);

    Text answer;
    int passes = 0;
    int characters = 0;
    door.last_key_remote = false;
    do {
        std::uint8_t c = 0;
        ++passes;
        if (!line_carrier()) door_carrier_lost();
        if (door_poll_remote(c)) door.last_key_remote = true;
        if (c != 0) {
            answer.push_back(static_cast<char>(c));
            ++characters;
        } else if (passes % slice_every == 0) {
            door_time_slice();
        }
        host_delay(wait_per_pass_ms);
    } while (passes <= most_passes && characters <= most_characters);

    bool found = answer.view().substr(0, 3) == "RIP";
    if (found) {
        console_writeln("Rip Detected");
        std::uint8_t c = 0;
        if (door_poll_remote(c)) door.last_key_remote = true;
    }
    door_writeln("");
    return found;
}
