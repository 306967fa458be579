// The console services over the one screen model (console/screen_model.h).
#include "console/console.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cstdlib>

#include "common/end_cause.h"
#include "console/screen_model.h"
#include "host/console_server.h"
#include "host/cp437.h"
#include "host/host.h"
#include "host/run_folder.h"
#include "host/terminal.h"
#include "host/test_switch.h"

namespace {

constexpr int input_poll_interval_ms = 10;
// During output the sysop's screen is drawn at most this often.
constexpr int present_interval_ms = 50;

// The console's own state: the one screen model and what was last done
// with it, owned here.
struct Console {
    ScreenModel model;

    bool attached = false;
    bool attach_decided = false;
    bool exit_echo = true;
    int drawn_x = -1, drawn_y = -1;
    bool drawn_cursor = false;
    std::int64_t last_present = 0;
    unsigned writes_since_clock = 0;
    bool handling_signal = false;
    std::int64_t last_input_poll = 0;
    bool fatal_echo = false; // the fatal error's line to stderr as well
    DoorStatus status;
    bool flags_changed = false;

    // Whether stdin/stdout may carry the caller, as far as the door knows yet.
    StdioRole stdio_role = StdioRole::unknown;
    bool unattached_echoed = false;
};
Console console;

// Someone sees the model drawn: the sysop's terminal, or an attached
// console. With neither, nothing is laid out or timed for drawing.
bool drawn_for_someone() { return console.attached || host_console_attached(); }

void after_output()
{
    if (!drawn_for_someone()) return;
    // The clock is read only every 64 writes: long output stays cheap. The
    // caller's bytes of the moment go to the line before the sysop's screen
    // is drawn, so the caller never waits behind a repaint.
    if (++console.writes_since_clock < 64) return;
    console.writes_since_clock = 0;
    console_refresh();
}

// After a write to the model: the terminal rings for the BELs it counted,
// then draws when it is due.
void ring_and_draw(int bells_before)
{
    for (int i = bells_before; i < console.model.bells; ++i) {
        host_term_bell();
        host_console_bell(0, 0);
    }
    after_output();
}

void final_present() { console_present(true); }

// What an attached console is sent: the model's cells, cursor and flags.
void fill_view(ConsoleView& view, std::uint8_t& flags)
{
    const HostScreen& cells = console.model.cells();
    for (int r = 0; r < HOST_ROWS; ++r)
        for (int c = 0; c < HOST_COLS; ++c) view.cells[r][c] = ViewCell {cells[r][c].ch, cells[r][c].attr};
    view.cursor_col = static_cast<std::uint8_t>(std::clamp(console.model.cur_x - 1, 0, HOST_COLS - 1));
    view.cursor_row = static_cast<std::uint8_t>(std::clamp(console.model.cur_y - 1, 0, HOST_ROWS - 1));
    view.cursor_visible = console.model.cursor_shown;
    flags = console.status.activity == DoorActivity::paging ? proto_flag_paging : 0;
}

// stderr reaches the caller when it is the caller's line. It is written when
// it is a file of its own (a BBS's log), when the door knows stdin/stdout are
// not the caller's, and, while it does not know yet, when the door was
// started from a shell on its terminal rather than as the session a BBS
// makes for a call.
bool stderr_reaches_sysop()
{
    if (host_stderr_apart_from_stdio()) return true;
    switch (console.stdio_role) {
    case StdioRole::not_line: return true;
    case StdioRole::line: return false;
    case StdioRole::unknown: break;
    }
    return host_started_from_shell();
}

// A program that ends before it knew where the sysop's console is (a
// start-up error) writes what the console shows to stderr, plainly, so the
// sysop still reads why the door did not start.
void echo_unattached_screen()
{
    if (console.attach_decided || !console.exit_echo || console.unattached_echoed) return;
    console.unattached_echoed = true;
    if (!stderr_reaches_sysop()) return;
    std::string text = console_dump_text(1, HOST_ROWS);
    std::string out;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::string row = text.substr(pos, end - pos);
        pos = end + 1;
        if (!row.empty()) out += row + "\n";
    }
    host_write_stderr(out);
}

// A test build's CORVCHAT_SCREEN_DUMP names a file that gets the final
// screen (text, then attributes) when the program ends: the rig reads the
// sysop's screen there when no terminal is drawn on.
void write_screen_dump()
{
    if (!host_test_switch(TestSwitch::screen_dump)) return;
    host_test_file_write(TestSwitch::screen_dump, console_dump_text() + "--\n" + console_dump_attrs(), false);
}

} // namespace

void console_init()
{
    console_reset();
    host_add_restore(write_screen_dump);
    host_add_restore(echo_unattached_screen);
}

void console_reset() { console.model = {}; }

void console_window(int x1, int y1, int x2, int y2) { console.model.window(x1, y1, x2, y2); }

int console_window_left() { return console.model.win_x1; }
int console_window_top() { return console.model.win_y1; }
int console_window_right() { return console.model.win_x2; }
int console_window_bottom() { return console.model.win_y2; }

int console_where_x() { return console.model.where_x(); }
int console_where_y() { return console.model.where_y(); }

void console_goto_xy(int x, int y) { console.model.goto_xy(x, y); }

void console_clear_window() { console.model.clear_window(); }

void console_clear_eol() { console.model.clear_eol(); }

void console_text_color(int colour) { console.model.text_color(colour); }

void console_text_background(int colour) { console.model.text_background(colour); }

std::uint8_t console_attr() { return console.model.attr; }

void console_write_char(std::uint8_t c)
{
    console_check_signals();
    const int bells = console.model.bells;
    console.model.put(c);
    ring_and_draw(bells);
}

void console_write(std::string_view text)
{
    console_check_signals();
    const int bells = console.model.bells;
    console.model.write(text);
    ring_and_draw(bells);
}

void console_writeln(std::string_view text)
{
    console_write(text);
    console.model.put(13);
    console.model.put(10);
}

void console_cursor_visible(bool visible) { console.model.cursor_visible(visible); }

bool console_cursor_is_visible() { return console.model.cursor_shown; }

ScreenModel& console_model() { return console.model; }

void console_model_written(int bells_before) { ring_and_draw(bells_before); }

bool console_key_waiting()
{
    if (host_signal_pending()) console_check_signals();
    return host_key_waiting();
}

void console_poll_keys()
{
    const std::int64_t now = host_now_ms();
    if (now - console.last_input_poll < input_poll_interval_ms) return;
    console.last_input_poll = now;
    // Drawing is left to the output and the waits: a key found here must
    // not wait behind a repaint.
    host_poll_keyboard();
}

std::uint8_t console_read_key()
{
    console_check_signals();
    while (!host_key_waiting()) {
        // The sysop's screen is brought up to date before every wait.
        console_present();
        host_wait(-1);
        console_check_signals();
    }
    return host_read_key();
}

int console_bell_count() { return console.model.bells; }

void console_check_signals()
{
    if (!host_signal_pending() || console.handling_signal || host_exiting()) return;
    HostSignal sig = host_take_signal();
    if (sig == HostSignal::none) return;
    console.handling_signal = true;
    switch (sig) {
    case HostSignal::interrupt:
        end_cause_note(EndCause::interrupted);
        host_key_flush();
        console_writeln("^C");
        host_exit(255);
    case HostSignal::terminate:
        end_cause_note(EndCause::terminated);
        host_exit(0);
    case HostSignal::hangup:
        console_carrier_lost();
    case HostSignal::none:
        break;
    }
    console.handling_signal = false;
}

void console_carrier_lost()
{
    console.handling_signal = true;
    end_cause_note(EndCause::hang_up);
    console_writeln("");
    console_writeln("Carrier Dropped, returning to BBS.");
    host_exit(0);
}

void console_fatal_error(int errnum, std::string_view what, std::string_view reason)
{
    console.handling_signal = true;
    std::string line = "Fatal error: ";
    line += what;
    line += ": ";
    if (reason.empty()) line += std::strerror(errnum);
    else line += reason;
    end_cause_note(EndCause::fatal_error, errnum, line);
    console_writeln("");
    console_writeln(line);
    if (console.fatal_echo) host_write_stderr(line + "\n");
    host_exit(errnum);
}

void console_set_fatal_echo(bool to_stderr) { console.fatal_echo = to_stderr; }

const HostScreen& console_cells() { return console.model.cells(); }

std::string console_dump_text(int from_row, int to_row)
{
    std::string out;
    for (int y = from_row; y <= to_row; ++y) {
        const HostCell* row = console.model.row(y);
        int last = HOST_COLS;
        while (last > 0 && row[last - 1].ch == ' ') --last;
        for (int x = 1; x <= last; ++x) out += cp437_to_utf8(row[x - 1].ch);
        out += '\n';
    }
    return out;
}

std::string console_dump_attrs(int from_row, int to_row)
{
    std::string out;
    char buf[16];
    for (int y = from_row; y <= to_row; ++y) {
        const HostCell* row = console.model.row(y);
        int x = 0;
        bool first = true;
        while (x < HOST_COLS) {
            std::uint8_t a = row[x].attr;
            int run = 1;
            while (x + run < HOST_COLS && row[x + run].attr == a) ++run;
            std::snprintf(buf, sizeof buf, "%s%02X*%d", first ? "" : " ", a, run);
            out += buf;
            first = false;
            x += run;
        }
        out += '\n';
    }
    return out;
}

void console_attach_terminal(bool stdio_is_line)
{
    console.attach_decided = true;
    host_term_open(stdio_is_line);
    console.attached = host_term_present();
    console.model.dirty = true;
    // Registered after the terminal's own restore step, so it runs before
    // it: the last words of a call (^C, the carrier message, an error)
    // reach the screen before the terminal is given back.
    host_add_restore(final_present);
}

void console_set_exit_echo(bool on) { console.exit_echo = on; }

void console_set_stdio_role(StdioRole role) { console.stdio_role = role; }

bool console_attached() { return console.attached; }

void console_note_to_sysop(std::string_view line)
{
    if (!stderr_reaches_sysop() || (console.attached && !host_stderr_apart_from_stdio())) return;
    std::string out(line);
    out += '\n';
    host_write_stderr(out);
}

void console_echo_now()
{
    if (console.attach_decided || !console.exit_echo || console.unattached_echoed) return;
    if (stderr_reaches_sysop()) host_write_stderr("\a\a");
    echo_unattached_screen();
}

void console_refresh()
{
    if (!drawn_for_someone() || host_now_ms() - console.last_present < present_interval_ms) return;
    host_flush_line();
    console_present();
}

void console_present(bool force)
{
    if (!drawn_for_someone()) return;
    Console& c = console;
    bool cursor_moved =
        c.drawn_x != c.model.cur_x || c.drawn_y != c.model.cur_y || c.drawn_cursor != c.model.cursor_shown;
    if (!c.model.dirty && !cursor_moved && !c.flags_changed && !force) return;
    c.drawn_x = c.model.cur_x;
    c.drawn_y = c.model.cur_y;
    c.drawn_cursor = c.model.cursor_shown;
    c.flags_changed = false;
    if (c.attached) host_term_render(c.model.cells(), c.model.cur_x - 1, c.model.cur_y - 1, c.model.cursor_shown);
    // The same moment for every audience: the attached consoles are sent
    // the view the terminal was just given.
    host_console_changed();
    c.model.dirty = false;
    c.last_present = host_now_ms();
}

bool console_serve(const std::string& dir, int node, const std::string& group,
                   void (*refused)(std::string_view line), std::string& why, std::string& note)
{
    if (!host_run_folder_prepare(dir, group, why)) return false;
    return host_console_serve(dir, node, group, fill_view, refused, why, note);
}

void console_set_activity(DoorActivity activity, int seconds_left)
{
    const auto left = static_cast<std::uint8_t>(std::clamp(seconds_left, 0, 255));
    DoorStatus& status = console.status;
    if (status.activity == activity && status.seconds_left == left && status.since != 0) return;
    if (status.activity != activity || status.since == 0) {
        console.flags_changed =
            console.flags_changed || (status.activity == DoorActivity::paging) != (activity == DoorActivity::paging);
        status.activity = activity;
        status.since = host_wall_seconds();
    }
    status.seconds_left = left;
    host_console_status(status);
}

void console_set_caller(std::string_view name)
{
    console.status.caller.assign(name.substr(0, proto_status_text_max));
    host_console_status(console.status);
}

void console_set_page_reason(std::string_view reason)
{
    console.status.reason.assign(reason.substr(0, proto_status_text_max));
    host_console_status(console.status);
}
