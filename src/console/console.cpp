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
constexpr int input_poll_interval_ms = 10;
// During output the sysop's screen is drawn at most this often.
constexpr int present_interval_ms = 50;
void (*fatal_echo)(std::string_view) = nullptr;
DoorStatus status;
bool flags_changed = false;

// Someone sees the model drawn: the sysop's terminal, or an attached
// console. With neither, nothing is laid out or timed for drawing.
bool drawn_for_someone() { return attached || host_console_attached(); }

void after_output()
{
    if (!drawn_for_someone()) return;
    // The clock is read only every 64 writes: long output stays cheap. The
    // caller's bytes of the moment go to the line before the sysop's screen
    // is drawn, so the caller never waits behind a repaint.
    if (++writes_since_clock < 64) return;
    writes_since_clock = 0;
    console_refresh();
}

// After a write to the model: the terminal rings for the BELs it counted,
// then draws when it is due.
void ring_and_draw(int bells_before)
{
    for (int i = bells_before; i < model.bells; ++i) {
        host_term_bell();
        host_console_bell(0, 0);
    }
    after_output();
}

void final_present() { console_present(true); }

// What an attached console is sent: the model's cells, cursor and flags.
void fill_view(ConsoleView& view, std::uint8_t& flags)
{
    const HostScreen& cells = model.cells();
    for (int r = 0; r < HOST_ROWS; ++r)
        for (int c = 0; c < HOST_COLS; ++c) view.cells[r][c] = ViewCell {cells[r][c].ch, cells[r][c].attr};
    view.cursor_col = static_cast<std::uint8_t>(std::clamp(model.cur_x - 1, 0, HOST_COLS - 1));
    view.cursor_row = static_cast<std::uint8_t>(std::clamp(model.cur_y - 1, 0, HOST_ROWS - 1));
    view.cursor_visible = model.cursor_shown;
    flags = status.activity == DoorActivity::paging ? proto_flag_paging : 0;
}

// Whether stdin/stdout may carry the caller, as far as the door knows yet.
StdioRole stdio_role = StdioRole::unknown;
bool unattached_echoed = false;

// stderr reaches the caller when it is the caller's line. It is written when
// it is a file of its own (a BBS's log), when the door knows stdin/stdout are
// not the caller's, and, while it does not know yet, when the door was
// started from a shell on its terminal rather than as the session a BBS
// makes for a call.
bool stderr_reaches_sysop()
{
    if (host_stderr_apart_from_stdio()) return true;
    switch (stdio_role) {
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
    if (attach_decided || !exit_echo || unattached_echoed) return;
    unattached_echoed = true;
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

void console_reset() { model = {}; }

void console_window(int x1, int y1, int x2, int y2) { model.window(x1, y1, x2, y2); }

int console_window_left() { return model.win_x1; }
int console_window_top() { return model.win_y1; }
int console_window_right() { return model.win_x2; }
int console_window_bottom() { return model.win_y2; }

int console_where_x() { return model.where_x(); }
int console_where_y() { return model.where_y(); }

void console_goto_xy(int x, int y) { model.goto_xy(x, y); }

void console_clear_window() { model.clear_window(); }

void console_clear_eol() { model.clear_eol(); }

void console_text_color(int colour) { model.text_color(colour); }

void console_text_background(int colour) { model.text_background(colour); }

std::uint8_t console_attr() { return model.attr; }

void console_write_char(std::uint8_t c)
{
    console_check_signals();
    const int bells = model.bells;
    model.put(c);
    ring_and_draw(bells);
}

void console_write(std::string_view text)
{
    console_check_signals();
    const int bells = model.bells;
    model.write(text);
    ring_and_draw(bells);
}

void console_writeln(std::string_view text)
{
    console_write(text);
    model.put(13);
    model.put(10);
}

void console_cursor_visible(bool visible) { model.cursor_visible(visible); }

bool console_cursor_is_visible() { return model.cursor_shown; }

ScreenModel& console_model() { return model; }

void console_model_written(int bells_before) { ring_and_draw(bells_before); }

bool console_key_waiting()
{
    if (host_signal_pending()) console_check_signals();
    return host_key_waiting();
}

void console_poll_keys()
{
    const std::int64_t now = host_now_ms();
    if (now - last_input_poll < input_poll_interval_ms) return;
    last_input_poll = now;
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

int console_bell_count() { return model.bells; }

void console_check_signals()
{
    if (!host_signal_pending() || handling_signal || host_exiting()) return;
    HostSignal sig = host_take_signal();
    if (sig == HostSignal::none) return;
    handling_signal = true;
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
    handling_signal = false;
}

void console_carrier_lost()
{
    handling_signal = true;
    end_cause_note(EndCause::hang_up);
    console_writeln("");
    console_writeln("Carrier Dropped, returning to BBS.");
    host_exit(0);
}

void console_fatal_error(int errnum, std::string_view what, std::string_view reason)
{
    handling_signal = true;
    std::string line = "Fatal error: ";
    line += what;
    line += ": ";
    if (reason.empty()) line += std::strerror(errnum);
    else line += reason;
    end_cause_note(EndCause::fatal_error, errnum, line);
    console_writeln("");
    console_writeln(line);
    if (fatal_echo) fatal_echo(line);
    host_exit(errnum);
}

void console_set_fatal_echo(void (*echo)(std::string_view)) { fatal_echo = echo; }

const HostScreen& console_cells() { return model.cells(); }

std::string console_dump_text(int from_row, int to_row)
{
    std::string out;
    for (int y = from_row; y <= to_row; ++y) {
        const HostCell* row = model.row(y);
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
        const HostCell* row = model.row(y);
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
    attach_decided = true;
    host_term_open(stdio_is_line);
    attached = host_term_present();
    model.dirty = true;
    // Registered after the terminal's own restore step, so it runs before
    // it: the last words of a call (^C, the carrier message, an error)
    // reach the screen before the terminal is given back.
    host_add_restore(final_present);
}

void console_set_exit_echo(bool on) { exit_echo = on; }

void console_set_stdio_role(StdioRole role) { stdio_role = role; }

bool console_attached() { return attached; }

void console_note_to_sysop(std::string_view line)
{
    if (!stderr_reaches_sysop() || (attached && !host_stderr_apart_from_stdio())) return;
    std::string out(line);
    out += '\n';
    host_write_stderr(out);
}

void console_echo_now()
{
    if (attach_decided || !exit_echo || unattached_echoed) return;
    if (stderr_reaches_sysop()) host_write_stderr("\a\a");
    echo_unattached_screen();
}

void console_refresh()
{
    if (!drawn_for_someone() || host_now_ms() - last_present < present_interval_ms) return;
    host_flush_line();
    console_present();
}

void console_present(bool force)
{
    if (!drawn_for_someone()) return;
    bool cursor_moved = drawn_x != model.cur_x || drawn_y != model.cur_y || drawn_cursor != model.cursor_shown;
    if (!model.dirty && !cursor_moved && !flags_changed && !force) return;
    drawn_x = model.cur_x;
    drawn_y = model.cur_y;
    drawn_cursor = model.cursor_shown;
    flags_changed = false;
    if (attached) host_term_render(model.cells(), model.cur_x - 1, model.cur_y - 1, model.cursor_shown);
    // The same moment for every audience: the attached consoles are sent
    // the view the terminal was just given.
    host_console_changed();
    model.dirty = false;
    last_present = host_now_ms();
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
    if (status.activity == activity && status.seconds_left == left && status.since != 0) return;
    if (status.activity != activity || status.since == 0) {
        flags_changed = flags_changed || (status.activity == DoorActivity::paging) != (activity == DoorActivity::paging);
        status.activity = activity;
        status.since = host_wall_seconds();
    }
    status.seconds_left = left;
    host_console_status(status);
}

void console_set_caller(std::string_view name)
{
    status.caller.assign(name.substr(0, proto_status_text_max));
    host_console_status(status);
}

void console_set_page_reason(std::string_view reason)
{
    status.reason.assign(reason.substr(0, proto_status_text_max));
    host_console_status(status);
}
