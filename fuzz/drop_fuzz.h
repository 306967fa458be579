// Shared body of the drop-file fuzz targets: the input becomes the drop file
// in a scratch directory, and read_drop_file reads it as a start would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "comm/comm.h"
#include "console/console.h"
#include "console/start_error.h"
#include "door/check.h"
#include "door/door.h"
#include "host/host.h"

namespace corv_fuzz {

struct StartError {};

// A start-up error a reader raises (a DOOR32.SYS handle that is no number)
// ends a start; here it ends one input.
[[noreturn]] inline void throw_instead(int) { throw StartError {}; }

inline const std::string& scratch_dir()
{
    static const std::string dir = [] {
        char pattern[] = "/tmp/corv-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) std::abort();
        host_set_fast_waits(true);
        host_set_exit_hook(throw_instead);
        return std::string(made);
    }();
    return dir;
}

inline void write_input(const std::string& path, const std::uint8_t* data, std::size_t size, std::size_t min_size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) std::abort();
    if (size) std::fwrite(data, 1, size, f);
    // The record files must hold a whole record: a short one ends the
    // program as a fatal error, which the unit tests cover.
    for (std::size_t n = size; n < min_size; ++n) std::fputc(0, f);
    std::fclose(f);
}

// min_size: pad the file to this many bytes (128 for the PCBoard records).
inline int read_as(BbsType bbs_type, const char* file_name, const std::uint8_t* data, std::size_t size,
                   std::size_t min_size = 0)
{
    const std::string& dir = scratch_dir();
    write_input(dir + "/" + file_name, data, size, min_size);
    door = DoorState {};
    door.bbs_type = bbs_type;
    door.drop_file_dir = dir + "/";
    try {
        read_drop_file(bbs_type, door_drop_fields());
    } catch (const StartError&) {
    }
    return 0;
}

} // namespace corv_fuzz
