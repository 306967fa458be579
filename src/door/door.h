// The door core: the state of the call and every operation that talks to the
// caller and the sysop.
//
// Principles of operation
// - One DoorState, `door`, for the whole run. door_init fills it once (in
//   the order: start values, configuration defaults, parameters, door.ctl,
//   /L, drop file, the steps after it); afterwards only the working fields
//   change (colours, stacked_input, last_key_remote, idle_count,
//   status_redraw, local_ansi, port_open).
// - Two audiences: what the caller sees goes through door_write* (to the
//   line unless the call is local, echoed on the console); what the sysop
//   alone sees is written straight to the console.
// - door_init installs door_exit in the host's exit chain; every end of the
//   program runs it exactly once: it drains and closes the port (the line
//   stays up) and restores the cursor, then the earlier procedure runs.
//
// Operations
//   output:   door_send_remote door_write_char door_write door_writeln
//             door_clear_screen door_carrier_lost door_local_notice
//   colour:   door_local_fore door_local_back door_set_fore door_set_back
//             door_set_color
//   input:    door_poll_remote door_local_key sysop_function_key door_get_key
//             door_read_key door_read_filtered_key door_hand_over
//             door_next_stacked door_read_line
//   screen:   door_status_line door_display_file
//   lifetime: door_init door_exit door_open_port door_close_port
//             door_detect_rip door_detect_charset door_report_multitasker
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "common/counted_string.h"
#include "common/door_types.h"

extern const char program_name[]; // "Corvantine Sysop Chat 1.0"

using PortBases = std::array<std::uint16_t, 4>;
using PortIrqs = std::array<std::uint8_t, 4>;
using DevicePaths = std::array<Text, 4>;

// Every field of the call's state, once: name, type, how --check prints it
// (number, text, indexed as name1..name4, charset by keyword, or unprinted)
// and start value. DoorState declares them from here, so DoorState {} is the
// start and a test's reset; --check prints them in this order.
#define DOOR_STATE_FIELDS(F) \
    F(node_number, std::uint8_t, number, 1) \
    F(last_key_remote, bool, number, false) \
    F(use_color, bool, number, true) \
    F(local_ansi, bool, number, false) \
    F(stacked_input, Text, text) \
    F(cur_fore, std::uint8_t, number, 7) \
    F(cur_back, std::uint8_t, number, 0) \
    F(ansi_enabled, bool, number, false) \
    F(normal_fore, std::uint8_t, number, 7) \
    F(normal_back, std::uint8_t, number, 0) \
    F(minutes_left, std::int16_t, number, 0) \
    F(com_port, std::uint8_t, number, 0) \
    F(bbs_type, BbsType, number, BbsType::local) \
    F(baud_rate, std::int32_t, number, 0) \
    F(status_fore, std::uint8_t, number, 7) \
    F(status_back, std::uint8_t, number, 1) \
    F(status_line_on, bool, number, true) \
    F(graphics_mode, GraphicsMode, number, GraphicsMode::unset) \
    F(local_mode, bool, number, false) \
    F(user_first_name, CountedString<30>, text) \
    F(user_last_name, CountedString<30>, text) \
    F(sysop_first_name, CountedString<31>, text, "KALDO") \
    F(sysop_last_name, CountedString<31>, text, "VENTRI") \
    F(bbs_name, CountedString<71>, text, "The Brannock BBS") \
    F(pause_code, Text, text, "@PAUSE@") \
    F(start_hour, std::uint16_t, number, 0) \
    F(start_minute, std::uint16_t, number, 0) \
    F(start_second, std::uint16_t, number, 0) \
    F(dorinfo_color1, bool, number, false) \
    F(dos5_release_slices, bool, number, false) \
    F(local_screen_off, bool, number, false) \
    F(use_fossil, bool, number, false) \
    F(max_minutes, std::uint16_t, number, 999) \
    F(security_level, std::uint16_t, number, 0) \
    F(screen_rows, std::uint8_t, number, 25) \
    F(forced_emulation, std::uint8_t, number, 0) \
    F(drop_file_dir, Text, text) \
    F(idle_count, std::int16_t, number, 0) \
    F(lock_baud, std::int32_t, number, 0) \
    F(port_base, PortBases, indexed, 0x3F8, 0x2F8, 0x3E8, 0x2E8) \
    F(port_irq, PortIrqs, indexed, 4, 3, 4, 3) \
    F(port_open, bool, number, false) \
    F(saved_exit_proc, ExitProc, unprinted, nullptr) \
    F(local_fore, std::uint16_t, number, 7) \
    F(local_back, std::uint16_t, number, 0) \
    F(status_redraw, bool, number, true) \
    /* Linux extensions: the device of each COM port (DEVICE1-4; empty means */ \
    /* /dev/ttyS0-3), raw telnet on the inherited connection (TELNET), and the */ \
    /* descriptor of the caller's connection (/H<n>; -1 means stdin/stdout). */ \
    F(device_path, DevicePaths, indexed) \
    F(telnet, bool, number, false) \
    F(line_handle, int, number, -1) \
    /* TELNET OFF: a DOOR32.SYS telnet call is served as plain bytes, for a */ \
    /* BBS that takes telnet out before the door sees the socket. */ \
    F(telnet_off, bool, number, false) \
    /* /H<host>:<port>: the door connects to this TCP port at start-up and */ \
    /* serves that connection as /H<n> serves a descriptor (empty: none). */ \
    F(connect_host, Text, text) \
    F(connect_port, std::uint16_t, number, 0) \
    /* DOOR32.SYS line 1: 0 local, 1 serial, 2 telnet. It says what kind of */ \
    /* descriptor its handle must be. */ \
    F(door32_comm_type, std::uint8_t, number, 0) \
    /* The caller terminal's character set (CHARSET, /U); door_init turns ask */ \
    /* into the terminal's answer. */ \
    F(charset, Charset, charset, Charset::cp437)

// Fields --check prints after fossil_no_init and multitasker_kind, so the
// lines scripts read before stay where they were.
#define DOOR_STATE_LATER_FIELDS(F) \
    /* RIPCHECK OFF: a BBS that knows its callers' terminals skips the probe. */ \
    F(rip_check, bool, number, true) \
    /* INACTIVITY: seconds a key wait of the door's own waits for a key */ \
    /* before the call ends (0: no limit). */ \
    F(inactivity_seconds, std::int32_t, number, 300) \
    /* CONSOLEDIR, CONSOLEGROUP: the run folder of the console socket (empty: */ \
    /* the default one) and the group that may attach too (empty: none). */ \
    F(console_dir, Text, text) \
    F(console_group, Text, text) \
    /* LOGFILE: the call log in the door's folder (empty: LOGFILE OFF). */ \
    F(log_file, Text, text, "corvchat.log") \
    /* CHATLOG: the chat transcript (empty: none). */ \
    F(chat_log, Text, text) \
    /* PAGECMD: the program (and its arguments) run when a page starts. */ \
    F(page_command, Text, text) \
    /* PAGEHOURS: the hours a page rings, as written (empty: any hour). */ \
    F(page_hours, Text, text) \
    /* NOTES: a caller whom nobody answered may leave a note in notes.log. */ \
    F(notes, bool, number, true) \
    /* PAGESECONDS: the page's cycles of a "! " mark and a second (9-300). */ \
    F(page_seconds, int, number, 9) \
    /* TRACE: the file a call's trace is appended to (empty: none). */ \
    F(trace_file, Text, text) \
    /* DOOR32.SYS line 2 as written (-1 also for none): the line when /H does */ \
    /* not name one. */ \
    F(door32_handle, int, number, -1)

struct DoorState {
#define DOOR_STATE_DECLARE(name, type, kind, ...) type name {__VA_ARGS__};
    DOOR_STATE_FIELDS(DOOR_STATE_DECLARE)
    DOOR_STATE_LATER_FIELDS(DOOR_STATE_DECLARE)
#undef DOOR_STATE_DECLARE
};

extern DoorState door;

// The caller's first and last name as the drop file gives them (CP437).
std::string door_caller_name();
// The node whose console socket this door serves: node 0 (a drop file that
// names none) serves as node 1.
int door_console_node();

// ---- output to caller and console ----
void door_send_remote(const Text& text);
void door_write_char(std::uint8_t c);
void door_write(const Text& text);
void door_writeln(const Text& text);
void door_clear_screen();
[[noreturn]] void door_carrier_lost();
void door_local_notice();

// ---- colours ----
void door_local_fore(std::uint8_t c);
void door_local_back(std::uint8_t b);
void door_set_fore(std::uint8_t c);
void door_set_back(std::uint8_t b);
void door_set_color(std::uint8_t f, std::uint8_t b);

// ---- keyboard and modem input ----
// A key wait of the door's own is timed: with no key from either side for
// door.inactivity_seconds it warns the caller 30 s before, then ends the
// call as a hang-up does. The chat's waits are untimed: the sysop is there.
enum class KeyWait { timed, untimed };
bool door_poll_remote(std::uint8_t& c);
void door_local_key(std::uint8_t& c);
void sysop_function_key(std::uint8_t& slot, int number);
void door_get_key(std::uint8_t& c, KeyWait wait = KeyWait::timed);
void door_read_key(std::uint8_t& c, KeyWait wait = KeyWait::timed);
void door_read_filtered_key(std::uint8_t& c);
// The door now waits for input (a key wait, a line's input, the chat, a
// sleep): everything queued for the caller goes to the line now.
void door_hand_over();
// Sleeps ms, everything queued for the caller handed over and the sysop's
// screen drawn first.
void door_sleep(int ms);
void door_next_stacked(Text& text);
void door_read_line(Text& text, std::int16_t max_len, bool highlight);

// ---- status line, display files ----
void door_status_line();
void door_display_file(const Text& name);

// ---- start-up and shutdown ----
void door_init(const Text& config_name);
void door_exit();
void door_open_port();
void door_close_port();
bool door_detect_rip();
// Asks the caller's terminal whether it decodes UTF-8 (CHARSET AUTO).
Charset door_detect_charset();
void door_report_multitasker();
