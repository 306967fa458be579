// The configuration file (door.ctl, fallback "tessel.ctl") and the command
// line. read_config sets its defaults, applies the parameters, reads the
// file and applies /L and /U last. It fills the door state only through the
// references it is given, so tests pass plain variables.
//
// Errors (missing file, bad BBSTYPE or STATUS value, a read error) show on
// the local console and end the program with exit code 0.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/counted_string.h"
#include "common/door_types.h"

struct ConfigFields {
    BbsType& bbs_type;
    std::uint8_t& com_port;
    std::uint8_t& node_number;
    bool& dorinfo_color1;
    bool& fossil_no_init;
    CountedString<71>& bbs_name;
    Text& pause_code;
    CountedString<31>& sysop_first_name;
    CountedString<31>& sysop_last_name;
    std::uint16_t& max_minutes;
    bool& use_color;
    std::uint8_t& status_fore;
    std::uint8_t& status_back;
    bool& status_line_on;
    bool& dos5_release_slices;
    bool& local_screen_off;
    bool& use_fossil;
    Text& drop_file_dir;
    std::uint8_t& forced_emulation;
    std::int32_t& lock_baud;
    std::array<std::uint16_t, 4>& port_base;
    std::array<std::uint8_t, 4>& port_irq;
    // Linux extensions: DEVICE1-4, TELNET, /H<n>, TELNET OFF, /H<host>:<port>,
    // RIPCHECK, INACTIVITY, CHARSET and /U, CONSOLEDIR, CONSOLEGROUP,
    // LOGFILE, CHATLOG, PAGECMD, PAGEHOURS, NOTES, PAGESECONDS,
    // TRACE.
    std::array<Text, 4>& device_path;
    bool& telnet;
    int& line_handle;
    bool& telnet_off;
    Text& connect_host;
    std::uint16_t& connect_port;
    bool& rip_check;
    std::int32_t& inactivity_seconds;
    Charset& charset;
    // CONSOLEDIR and CONSOLEGROUP (empty: the default folder, no group).
    Text& console_dir;
    Text& console_group;
    // LOGFILE (empty: OFF), CHATLOG (empty: none), PAGECMD (the whole line
    // after the key, empty: none) and PAGEHOURS (as written, empty: always).
    Text& log_file;
    Text& chat_log;
    Text& page_command;
    Text& page_hours;
    // NOTES (without the key: on when the call log is kept).
    bool& notes;
    // PAGESECONDS: the page's cycles of a mark and a second.
    int& page_seconds;
    // TRACE: the trace file (empty: none).
    Text& trace_file;
};

// PAGESECONDS's bounds: the nine cycles of the page are the least.
constexpr int page_seconds_least = 9;
constexpr int page_seconds_most = 300;

// What parse_command_line keeps for read_config besides the fields it
// fills; each parse starts it afresh.
struct CommandLineKept {
    bool force_local = false;             // /L
    bool force_utf8 = false;              // /U
    CountedString<2> config_file_suffix;  // /M
};
const CommandLineKept& command_line_kept();

void read_config(const Text& file_name, const ConfigFields& fields);
// What the last read_config went on without, one text a line: each door.ctl
// line whose first word is no key, with its number and the nearest key
// ("line 3: FOSSILL is not a key; FOSSIL?"). The start ignores such lines;
// --check and the call log name them.
const std::vector<std::string>& config_warnings();
// The key of the table nearest to a word that is none, or empty when no
// key is near enough to be what was meant.
std::string_view config_nearest_key(std::string_view word);
void parse_command_line(const ConfigFields& fields);
void config_error(std::string_view message);
// Word n (1-3) of a line in upper case, or empty.
CountedString<80> config_word(std::string_view line, int n);
// Everything after the first word and its blanks, trailing blanks removed.
CountedString<80> config_rest(std::string_view line);
// The BBSTYPE keyword of a kind; empty for a kind no keyword gives.
std::string_view config_bbs_type_name(BbsType bbs_type);
// The CHARSET keyword of a character set (CP437, UTF8, AUTO).
std::string_view config_charset_name(Charset charset);
