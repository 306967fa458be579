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

extern const char* const program_name; // "Corvantine Sysop Chat 1.0"

struct DoorState {
    std::uint8_t node_number = 1;
    bool last_key_remote = false;
    bool use_color = true;
    bool local_ansi = false;
    Text stacked_input;
    std::uint8_t cur_fore = 7;
    std::uint8_t cur_back = 0;
    bool ansi_enabled = false;
    std::uint8_t normal_fore = 7;
    std::uint8_t normal_back = 0;
    std::int16_t minutes_left = 0;
    std::uint8_t com_port = 0;
    BbsType bbs_type = 1;
    std::int32_t baud_rate = 0;
    std::uint8_t status_fore = 7;
    std::uint8_t status_back = 1;
    bool status_line_on = true;
    GraphicsMode graphics_mode = 0;
    bool local_mode = false;
    CountedString<30> user_first_name;
    CountedString<30> user_last_name;
    CountedString<31> sysop_first_name {"KALDO"};
    CountedString<31> sysop_last_name {"VENTRI"};
    CountedString<71> bbs_name {"The Brannock BBS"};
    Text pause_code {"@PAUSE@"};
    std::uint16_t start_hour = 0;
    std::uint16_t start_minute = 0;
    std::uint16_t start_second = 0;
    bool dorinfo_color1 = false;
    bool dos5_release_slices = false;
    bool local_screen_off = false;
    bool use_fossil = false;
    std::uint16_t max_minutes = 999;
    std::uint16_t security_level = 0;
    std::uint8_t screen_rows = 25;
    std::uint8_t forced_emulation = 0;
    Text drop_file_dir;
    std::int16_t idle_count = 0;
    std::int32_t lock_baud = 0;
    std::array<std::uint16_t, 4> port_base {0x3F8, 0x2F8, 0x3E8, 0x2E8};
    std::array<std::uint8_t, 4> port_irq {4, 3, 4, 3};
    bool port_open = false;
    ExitProc saved_exit_proc = nullptr;
    std::uint16_t local_fore = 7;
    std::uint16_t local_back = 0;
    bool status_redraw = true;

    // Linux extensions: the device of each COM port (DEVICE1-4; empty means
    // /dev/ttyS0-3), raw telnet on the inherited connection (TELNET), and the
    // descriptor of the caller's connection (/H<n>; -1 means stdin/stdout).
    std::array<Text, 4> device_path {};
    bool telnet = false;
    int line_handle = -1;
    // TELNET OFF: a DOOR32.SYS telnet call is served as plain bytes, for a
    // BBS that takes telnet out before the door sees the socket.
    bool telnet_off = false;
    // /H<host>:<port>: the door connects to this TCP port at start-up and
    // serves that connection as /H<n> serves a descriptor (empty: none).
    Text connect_host;
    std::uint16_t connect_port = 0;
    // DOOR32.SYS line 1: 0 local, 1 serial, 2 telnet. It says what kind of
    // descriptor its handle must be.
    std::uint8_t door32_comm_type = 0;

    // The caller terminal's character set (CHARSET, /U); door_init turns ask
    // into the terminal's answer.
    Charset charset = Charset::cp437;

    // --check prints the fields from here on after multitasker_kind, so the
    // lines scripts read before stay where they were.
    // RIPCHECK OFF: a BBS that knows its callers' terminals skips the probe.
    bool rip_check = true;
    // INACTIVITY: seconds a key wait of the door's own waits for a key
    // before the call ends (0: no limit).
    std::int32_t inactivity_seconds = 300;
};

extern DoorState door;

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
