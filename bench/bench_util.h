// Small helpers the benchmark programs share.
#pragma once

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {

inline double clock_ms(clockid_t clock)
{
    timespec ts {};
    clock_gettime(clock, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

inline double now_ms() { return clock_ms(CLOCK_MONOTONIC); }

// The example page and notavail screens in examples/local, by name: the
// folder also holds what a local run left there (page.log).
inline constexpr const char* example_screens[] = {"page", "page.ANS", "page.ASC",
                                                  "notavail", "notavail.ANS", "notavail.ASC"};

inline std::string read_text(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A process's CPU time so far (the scheduler's ns) in ms, and its
// voluntary context switches (its wake-ups).
inline double process_cpu_ms(int pid)
{
    return std::strtod(read_text("/proc/" + std::to_string(pid) + "/schedstat").c_str(), nullptr) / 1e6;
}
inline long process_voluntary_switches(int pid)
{
    const std::string status = read_text("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("\nvoluntary_ctxt_switches:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 25);
}
// A process's peak resident set so far (VmHWM, kB), from its own status:
// wait4's figure would count the forked benchmark before the exec.
inline long process_peak_rss_kb(int pid)
{
    const std::string status = read_text("/proc/" + std::to_string(pid) + "/status");
    const std::size_t at = status.find("\nVmHWM:");
    return at == std::string::npos ? -1 : std::atol(status.c_str() + at + 7);
}

} // namespace bench
