// Multitasker detection and time slices. On Linux no DOS multitasker exists:
// every probe answers "none", the kind is 0, and a time slice is the host
// wait, which blocks until something happens (a key from either side, room
// on the line, a hang-up, a signal, a console client) or until the moment
// the caller says something is due: an idle door makes no wake-ups.
#pragma once

#include <cstdint>

extern std::uint8_t multitasker_kind;

bool probe_desqview();
bool probe_windows();
void probe_dos_version(std::uint8_t& major, std::uint8_t& os2_code);
void probe_true_version(std::uint8_t& true_major, bool& nt);
void detect_multitasker();
// No moment due: the slice ends only when something happens.
constexpr std::int64_t time_slice_nothing_due = -1;
// due_ms: the host_now_ms() moment at which the caller has work (an
// inactivity warning, the end of a probe), or time_slice_nothing_due.
void door_time_slice(std::int64_t due_ms);
// The report line of a kind ("No Multiplexer Detected" for 0).
const char* multitasker_report_line(std::uint8_t kind);
void dv_pause(std::int64_t due_ms);
void release_time_slice(std::int64_t due_ms);
void dos_idle(std::int64_t due_ms);
