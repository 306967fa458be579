// Multitasker detection and time slices on a Linux host: there is no DOS
// multitasker to find, so every probe answers "none" and every way of giving
// up the processor is the host wait.
#include "services/multitasker.h"

#include "console/console.h"
#include "host/host.h"

#include <algorithm>

std::uint8_t multitasker_kind = 0;

namespace {

// How long a slice may block: until the moment its caller named, or without
// a bound. A carrier that poll cannot report is the host wait's own look.
int slice_bound_ms(std::int64_t due_ms)
{
    if (due_ms < 0) return -1;
    const std::int64_t left = due_ms - host_now_ms();
    if (left <= 0) return 0;
    constexpr std::int64_t longest = 24LL * 3600 * 1000;
    return static_cast<int>(std::min(left, longest));
}

} // namespace

bool probe_desqview() { return false; }

bool probe_windows() { return false; }

void probe_dos_version(std::uint8_t& major, std::uint8_t& os2_code)
{
    major = 0;
    os2_code = 0;
}

void probe_true_version(std::uint8_t& true_major, bool& nt)
{
    true_major = 0;
    nt = false;
}

void detect_multitasker()
{
    multitasker_kind = 0;
    bool os2 = false, windows = false, nt = false;
    std::uint8_t true_major = 0;
    bool desqview = probe_desqview();
    if (!desqview) windows = probe_windows();
    if (!desqview && !windows) {
        std::uint8_t major = 0, os2_code = 0;
        probe_dos_version(major, os2_code);
        if (os2_code == 1 || os2_code == 2)
            os2 = true;
        else if (major >= 5 && major <= 9)
            probe_true_version(true_major, nt);
    }
    if (desqview)
        multitasker_kind = 1;
    else if (windows)
        multitasker_kind = 2;
    else if (os2)
        multitasker_kind = 3;
    else if (nt)
        multitasker_kind = 4;
    else if (true_major >= 5)
        multitasker_kind = 5;
}

const char* multitasker_report_line(std::uint8_t kind)
{
    switch (kind) {
    case 1: return "DESQview Detected";
    case 2: return "Windows 3.xx Detected";
    case 3: return "OS/2 Detected";
    case 4: return "Win/NT Detected";
    case 5: return "Dos 5.0 with Network Detected";
    case 6: return "Dos 5.0+ Detected";
    default: return "No Multiplexer Detected";
    }
}

void dv_pause(std::int64_t due_ms) { host_wait(slice_bound_ms(due_ms)); }

void release_time_slice(std::int64_t due_ms) { host_wait(slice_bound_ms(due_ms)); }

void dos_idle(std::int64_t due_ms) { host_wait(slice_bound_ms(due_ms)); }

void door_time_slice(std::int64_t due_ms)
{
    // The sysop's screen is brought up to date before every wait (the
    // caller's bytes went to the line at the door's hand-over, before it).
    console_present();
    switch (multitasker_kind) {
    case 1: dv_pause(due_ms); break;
    case 0:
    case 6: dos_idle(due_ms); break;
    default: release_time_slice(due_ms); break;
    }
}
