// --check: read as a start would, print what was read (see check.h).
#include "door/check.h"

#include <array>
#include <string>
#include <type_traits>

#include "comm/comm.h"
#include "config/config.h"
#include "console/console.h"
#include "door/door.h"
#include "door/init.h"
#include "host/host.h"
#include "services/multitasker.h"
#include "services/start_error.h"

namespace {

void put(std::FILE* out, const char* name, long long value) { std::fprintf(out, "%s=%lld\n", name, value); }

void put(std::FILE* out, const char* name, std::string_view text)
{
    std::fprintf(out, "%s=", name);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
}

// One printer per kind of field in DOOR_STATE_FIELDS.
template <typename T>
void print_number(std::FILE* out, const char* name, const T& value)
{
    put(out, name, static_cast<long long>(value));
}

template <typename T>
void print_text(std::FILE* out, const char* name, const T& text)
{
    put(out, name, text.view());
}

template <typename T, std::size_t N>
void print_indexed(std::FILE* out, const char* name, const std::array<T, N>& values)
{
    for (std::size_t i = 0; i < N; ++i) {
        const std::string indexed = name + std::to_string(i + 1);
        if constexpr (std::is_arithmetic_v<T>)
            print_number(out, indexed.c_str(), values[i]);
        else
            print_text(out, indexed.c_str(), values[i]);
    }
}

void print_charset(std::FILE* out, const char* name, Charset charset) { put(out, name, config_charset_name(charset)); }

template <typename T>
void print_unprinted(std::FILE*, const char*, const T&)
{
}

} // namespace

void door_print_check(std::FILE* out)
{
    const DoorState& d = door;
#define DOOR_STATE_PRINT(name, type, kind, ...) print_##kind(out, #name, d.name);
    DOOR_STATE_FIELDS(DOOR_STATE_PRINT)
    put(out, "fossil_no_init", comm_layer().fossil_no_init);
    put(out, "multitasker_kind", multitasker_kind);
    DOOR_STATE_LATER_FIELDS(DOOR_STATE_PRINT)
#undef DOOR_STATE_PRINT
}

int door_check_main()
{
    host_set_fast_waits(true);
    start_error_set_echo(true);
    // No console is drawn and its text is not echoed at the end, so a read
    // error after a file opened must say so itself.
    console_set_fatal_echo(true);
    console_set_exit_echo(false);
    door_init_read_config("door.ctl");
    // Out before the drop file is read: an error reading it then ends a
    // report that already says which file was looked for, and where.
    door_print_summary_files(stdout);
    std::fflush(stdout);
    door_init_read_drop();
    door_init_after_line();
    const bool start_fails = door_print_summary(stdout);
    door_print_check(stdout);
    std::fflush(stdout);
    return start_fails ? 1 : 0;
}
