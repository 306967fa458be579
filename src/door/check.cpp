// --check: read as a start would, print what was read (see check.h).
#include "door/check.h"

#include <string>

#include "comm/comm.h"
#include "console/console.h"
#include "console/multitasker.h"
#include "config/config.h"
#include "console/start_error.h"
#include "door/door.h"
#include "door/init.h"
#include "host/host.h"

namespace {

void put(std::FILE* out, const char* name, long long value) { std::fprintf(out, "%s=%lld\n", name, value); }

void put(std::FILE* out, const char* name, std::string_view text)
{
    std::fprintf(out, "%s=", name);
    std::fwrite(text.data(), 1, text.size(), out);
    std::fputc('\n', out);
}

void put_indexed(std::FILE* out, const char* name, int index, long long value)
{
    std::fprintf(out, "%s%d=%lld\n", name, index, value);
}

void echo_to_stderr(std::string_view line)
{
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fputc('\n', stderr);
}

} // namespace

void door_print_check(std::FILE* out)
{
    const DoorState& d = door;
    put(out, "node_number", d.node_number);
    put(out, "last_key_remote", d.last_key_remote);
    put(out, "use_color", d.use_color);
    put(out, "local_ansi", d.local_ansi);
    put(out, "stacked_input", d.stacked_input.view());
    put(out, "cur_fore", d.cur_fore);
    put(out, "cur_back", d.cur_back);
    put(out, "ansi_enabled", d.ansi_enabled);
    put(out, "normal_fore", d.normal_fore);
    put(out, "normal_back", d.normal_back);
    put(out, "minutes_left", d.minutes_left);
    put(out, "com_port", d.com_port);
    put(out, "bbs_type", bbs_type_number(d.bbs_type));
    put(out, "baud_rate", d.baud_rate);
    put(out, "status_fore", d.status_fore);
    put(out, "status_back", d.status_back);
    put(out, "status_line_on", d.status_line_on);
    put(out, "graphics_mode", graphics_number(d.graphics_mode));
    put(out, "local_mode", d.local_mode);
    put(out, "user_first_name", d.user_first_name.view());
    put(out, "user_last_name", d.user_last_name.view());
    put(out, "sysop_first_name", d.sysop_first_name.view());
    put(out, "sysop_last_name", d.sysop_last_name.view());
    put(out, "bbs_name", d.bbs_name.view());
    put(out, "pause_code", d.pause_code.view());
    put(out, "start_hour", d.start_hour);
    put(out, "start_minute", d.start_minute);
    put(out, "start_second", d.start_second);
    put(out, "dorinfo_color1", d.dorinfo_color1);
    put(out, "dos5_release_slices", d.dos5_release_slices);
    put(out, "local_screen_off", d.local_screen_off);
    put(out, "use_fossil", d.use_fossil);
    put(out, "max_minutes", d.max_minutes);
    put(out, "security_level", d.security_level);
    put(out, "screen_rows", d.screen_rows);
    put(out, "forced_emulation", d.forced_emulation);
    put(out, "drop_file_dir", d.drop_file_dir.view());
    put(out, "idle_count", d.idle_count);
    put(out, "lock_baud", d.lock_baud);
    for (int i = 0; i < 4; ++i) put_indexed(out, "port_base", i + 1, d.port_base[static_cast<std::size_t>(i)]);
    for (int i = 0; i < 4; ++i) put_indexed(out, "port_irq", i + 1, d.port_irq[static_cast<std::size_t>(i)]);
    put(out, "port_open", d.port_open);
    put(out, "local_fore", d.local_fore);
    put(out, "local_back", d.local_back);
    put(out, "status_redraw", d.status_redraw);
    for (int i = 0; i < 4; ++i) {
        const std::string name = "device_path" + std::to_string(i + 1);
        put(out, name.c_str(), d.device_path[static_cast<std::size_t>(i)].view());
    }
    put(out, "telnet", d.telnet);
    put(out, "line_handle", d.line_handle);
    put(out, "telnet_off", d.telnet_off);
    put(out, "connect_host", d.connect_host.view());
    put(out, "connect_port", d.connect_port);
    put(out, "door32_comm_type", d.door32_comm_type);
    put(out, "charset", config_charset_name(d.charset));
    put(out, "fossil_no_init", fossil_no_init);
    put(out, "multitasker_kind", multitasker_kind);
    put(out, "rip_check", d.rip_check);
    put(out, "inactivity_seconds", d.inactivity_seconds);
}

int door_check_main()
{
    host_set_fast_waits(true);
    start_error_exit_code = 1;
    start_error_set_echo(echo_to_stderr);
    // No console is drawn and its text is not echoed at the end, so a read
    // error after a file opened must say so itself.
    console_set_fatal_echo(echo_to_stderr);
    console_set_exit_echo(false);
    door_init_read_config("door.ctl");
    // Out before the drop file is read: an error reading it then ends a
    // report that already says which file was looked for, and where.
    door_print_summary_files(stdout);
    std::fflush(stdout);
    door_init_read_drop();
    door_init_after_line();
    door_print_summary(stdout);
    door_print_check(stdout);
    std::fflush(stdout);
    return 0;
}
