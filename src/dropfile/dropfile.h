// Drop files: read_drop_file finds the drop file of the BBS kind and reads
// it whole, then read_drop_bytes hands the bytes to the reader of the kind,
// which fills the door state through the references it is given, and
// applies the final adjustments (names in upper case, node 0 becomes 1,
// ansi_enabled, the max_minutes limit). Drop files are only read.
//
// The readers take bytes: they open nothing, print nothing and never end
// the program; what they cannot take they return as a DropError. The file
// step (read_drop_file) shows it: a drop file that cannot be opened, is not
// a regular file or is too large, and a value no start can go on from, end
// the program through drop_file_error; a read error after opening, and a
// record file too short for its record, end it as a fatal error.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/counted_string.h"
#include "common/door_types.h"

struct DropFileFields {
    CountedString<30>& user_first_name;
    CountedString<30>& user_last_name;
    std::uint16_t& security_level;
    std::int16_t& minutes_left;
    std::uint8_t& com_port;
    std::int32_t& baud_rate;
    std::uint8_t& node_number;
    bool& local_mode;
    GraphicsMode& graphics_mode;
    bool& dorinfo_color1;
    bool& ansi_enabled;
    CountedString<71>& bbs_name;
    CountedString<31>& sysop_first_name;
    CountedString<31>& sysop_last_name;
    std::uint16_t& max_minutes;
    Text& drop_file_dir;
    std::int32_t& lock_baud;
    // DOOR32.SYS names the caller's connection itself, unless /H did
    // (line_handle or connect_host already set); TELNET OFF is read.
    bool& use_fossil;
    int& line_handle;
    bool& telnet;
    bool& telnet_off;
    std::uint8_t& door32_comm_type;
    Text& connect_host;
    // The handle of DOOR32.SYS line 2 as written (-1 also for none).
    int& door32_handle;
};

// What a reader could not take from its bytes.
enum class DropErrorKind : std::uint8_t {
    none,
    bad_value,    // a value no start can go on from; `text` says which
    short_record, // a record file shorter than its record
};

struct DropError {
    DropErrorKind kind = DropErrorKind::none;
    std::string text; // the start-up error the door shows (bad_value)
};

void read_drop_file(BbsType bbs_type, const DropFileFields& fields);
// The reader of the kind over a drop file's bytes, then the final
// adjustments (not made when it returns an error).
DropError read_drop_bytes(BbsType bbs_type, std::string_view bytes, const DropFileFields& fields);
// The line the door shows as the file opens ("Opening ..."), or empty.
std::string_view drop_file_opening(BbsType bbs_type);
// The file the reader of a kind opens in drop_file_dir (DORINFO's carries
// the node number); empty for a kind that reads none.
std::string drop_file_name(BbsType bbs_type, std::uint8_t node_number);
// drop_file_dir names the drop file itself, not its folder: /P gave a
// regular file's path (a folder always ends in a slash).
bool drop_dir_names_file(std::string_view drop_file_dir);
// The paths a start tries, in order, for the kind's drop file: the file /P
// named, or the kind's names in the folder (DORINFO for nodes 10 and up
// has three); empty for a kind that reads none.
std::vector<std::string> drop_file_paths(BbsType bbs_type, std::uint8_t node_number, std::string_view drop_file_dir);
void set_local_caller(const DropFileFields& fields);
[[noreturn]] void drop_file_error(std::string_view message);
Text upper_case(std::string_view text);
std::int32_t drop_number(std::string_view text);
// limit: characters looked at (0 = all); nul_is_separator: byte 0 separates.
// The first name is the first word, the last name the other words joined by
// one blank.
void split_name(std::string_view text, std::size_t limit, bool nul_is_separator, Text& first, Text& last);

// The readers, one per format, each over the bytes of its file.
DropError read_door_sys(std::string_view bytes, const DropFileFields& fields);
// QUICK (3) forces dorinfo_color1; RBBS (7) does not.
DropError read_dorinfo(BbsType bbs_type, std::string_view bytes, const DropFileFields& fields);
DropError read_pcboard12(std::string_view bytes, const DropFileFields& fields);
// PCB15 (6) honours the RIP flag bit; PCB14 (10) does not.
DropError read_pcboard_sys(BbsType bbs_type, std::string_view bytes, const DropFileFields& fields);
DropError read_callinfo_bbs(std::string_view bytes, const DropFileFields& fields);
DropError read_chain_txt(std::string_view bytes, const DropFileFields& fields);
DropError read_info_bbs(std::string_view bytes, const DropFileFields& fields);
DropError read_sfdoors_dat(std::string_view bytes, const DropFileFields& fields);
DropError read_jumper_dat(std::string_view bytes, const DropFileFields& fields);
DropError read_tribbs_sys(std::string_view bytes, const DropFileFields& fields);
DropError read_door32_sys(std::string_view bytes, const DropFileFields& fields);

// The whole part (cut toward zero) of a Microsoft Binary Format single.
double mbf_whole(const std::uint8_t* bytes);
// Minutes left, 0 to 255, from the three time values of a PCB12 record.
int pcb12_minutes_left(const std::array<std::uint8_t, 128>& record);
