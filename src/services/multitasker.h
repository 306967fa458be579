// Multitasker detection and time slices. On Linux no DOS multitasker exists:
// every probe answers "none", the kind is 0, and a time slice is the host
// wait, which blocks until a key from either side arrives or a short bound
// passes.
#pragma once

#include <cstdint>

extern std::uint8_t multitasker_kind;

bool probe_desqview();
bool probe_windows();
void probe_dos_version(std::uint8_t& major, std::uint8_t& os2_code);
void probe_true_version(std::uint8_t& true_major, bool& nt);
void detect_multitasker();
void door_time_slice();
// The report line of a kind ("No Multiplexer Detected" for 0).
const char* multitasker_report_line(std::uint8_t kind);
void dv_pause();
void release_time_slice();
void dos_idle();
