// Small helpers the benchmark programs share.
#pragma once

#include <ctime>
#include <fstream>
#include <sstream>
#include <string>

namespace bench {

inline double now_ms()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1000.0 + static_cast<double>(ts.tv_nsec) / 1e6;
}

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

} // namespace bench
