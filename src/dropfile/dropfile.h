// Drop files: read_drop_file picks the reader of the BBS kind, lets it fill
// the door state through the references it is given, then applies the final
// adjustments (names in upper case, node 0 becomes 1, ansi_enabled, the
// max_minutes limit). Drop files are only read.
//
// A drop file that cannot be opened, is not a regular file or is too large
// ends the program through drop_file_error (exit code 0); a read error after
// opening ends it as a fatal error.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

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
    // DOOR32.SYS names the caller's connection itself; TELNET OFF is read.
    bool& use_fossil;
    int& line_handle;
    bool& telnet;
    bool& telnet_off;
    std::uint8_t& door32_comm_type;
};

void read_drop_file(BbsType bbs_type, const DropFileFields& fields);
// The file the reader of a kind opens in drop_file_dir (DORINFO's carries
// the node number); empty for a kind that reads none.
std::string drop_file_name(BbsType bbs_type, std::uint8_t node_number);
void set_local_caller(const DropFileFields& fields);
[[noreturn]] void drop_file_error(std::string_view message);
Text upper_case(std::string_view text);
std::int32_t drop_number(std::string_view text);
// limit: characters looked at (0 = all); nul_is_separator: byte 0 separates.
// The first name is the first word, the last name the other words joined by
// one blank.
void split_name(std::string_view text, std::size_t limit, bool nul_is_separator, Text& first, Text& last);

// The readers, one per format. Each opens drop_file_dir + its file name.
void read_door_sys(const DropFileFields& fields);
// QUICK (3) forces dorinfo_color1; RBBS (7) does not.
void read_dorinfo(BbsType bbs_type, const DropFileFields& fields);
void read_pcboard12(const DropFileFields& fields);
// PCB15 (6) honours the RIP flag bit; PCB14 (10) does not.
void read_pcboard_sys(BbsType bbs_type, const DropFileFields& fields);
void read_callinfo_bbs(const DropFileFields& fields);
void read_chain_txt(const DropFileFields& fields);
void read_info_bbs(const DropFileFields& fields);
void read_sfdoors_dat(const DropFileFields& fields);
void read_jumper_dat(const DropFileFields& fields);
void read_tribbs_sys(const DropFileFields& fields);
void read_door32_sys(const DropFileFields& fields);

// The whole part (cut toward zero) of a Microsoft Binary Format single.
double mbf_whole(const std::uint8_t* bytes);
// Minutes left, 0 to 255, from the three time values of a PCB12 record.
int pcb12_minutes_left(const std::array<std::uint8_t, 128>& record);
