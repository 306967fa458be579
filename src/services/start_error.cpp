// Start-up messages and the start-up error exit (see start_error.h).
#include "services/start_error.h"

#include <string>

#include "console/console.h"
#include "common/end_cause.h"
#include "host/host.h"

namespace {

// Where the start-up lines go besides the console.
struct StartLines {
    bool echo_to_stderr = false;
    void (*record_line)(bool, std::string_view) = nullptr;
};
StartLines start_lines;

void echo_line(std::string_view text)
{
    if (!start_lines.echo_to_stderr) return;
    std::string out(text);
    out += '\n';
    host_write_stderr(out);
}
void beep_twice()
{
    console_write_char(7);
    console_write_char(7);
}

} // namespace

void start_message(std::string_view text)
{
    console_writeln(text);
    echo_line(text);
}

void start_warning(std::string_view text)
{
    // The records before the screen: a console write acts on a stop signal
    // that came meanwhile, and the door ends there.
    host_log_error(text);
    console_note_to_sysop(text);
    if (start_lines.record_line) start_lines.record_line(false, text);
    start_message(text);
}

void start_error_show(std::string_view message)
{
    end_cause_note(EndCause::start_error, 0, message);
    if (start_lines.record_line) start_lines.record_line(true, message);
    std::string line = "ERROR: ";
    line += message;
    beep_twice();
    console_writeln(line);
    beep_twice();
    echo_line(line);
    host_log_error(line);
    // Seen and heard before the pause, wherever the console is.
    if (console_attached())
        console_present();
    else
        console_echo_now();
    host_delay(2000);
}

void start_error_exit()
{
    host_exit(start_error_exit_code);
}

void start_error_set_echo(bool to_stderr) { start_lines.echo_to_stderr = to_stderr; }

void start_error_set_record(void (*record)(bool, std::string_view)) { start_lines.record_line = record; }

