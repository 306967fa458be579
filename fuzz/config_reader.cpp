// Fuzzes read_config: the first line of the input is the command line (words
// split at blanks), the rest is door.ctl.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "config/config.h"
#include "door/check.h"
#include "door/door.h"
#include "host/host.h"
#include "services/start_error.h"

namespace {

struct StartError {};

// A bad BBSTYPE or STATUS value ends a start; here it ends one input.
[[noreturn]] void throw_instead(int) { throw StartError {}; }

// The scratch directory, by its full name: the fuzzer keeps its own current
// directory, where it reads its corpus.
std::string set_up()
{
    char pattern[] = "/tmp/corv-fuzz-XXXXXX";
    const char* dir = mkdtemp(pattern);
    if (!dir) std::abort();
    host_set_fast_waits(true);
    host_set_exit_hook(throw_instead);
    return std::string(dir) + "/door.ctl";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const std::string ctl = set_up();

    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t eol = input.find('\n');
    const std::string command = input.substr(0, eol);
    const std::string file = eol == std::string::npos ? std::string() : input.substr(eol + 1);

    std::vector<std::string> args;
    for (std::size_t i = 0; i < command.size();) {
        const std::size_t end = std::min(command.find(' ', i), command.size());
        if (end > i) args.push_back(command.substr(i, end - i));
        i = end + 1;
    }
    host_set_args(args);

    std::FILE* f = std::fopen(ctl.c_str(), "wb");
    if (!f) std::abort();
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);

    door = DoorState {};
    comm_layer().fossil_no_init = false;
    try {
        read_config(Text(ctl), door_config_fields());
    } catch (const StartError&) {
    }
    return 0;
}
