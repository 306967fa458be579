// The control bytes the door names: keys a caller or the sysop types, the
// bytes of a DOS text, the start of an ANSI sequence, and the telnet bytes
// that frame a command. One place for their values, so that a key read in
// one file and written in another cannot drift apart.
#pragma once

#include <cstdint>

// ASCII's own names.
inline constexpr std::uint8_t NUL = 0x00; // after a CR: one Enter
inline constexpr std::uint8_t BEL = 0x07;
inline constexpr std::uint8_t BS = 0x08;
inline constexpr std::uint8_t TAB = 0x09;
inline constexpr std::uint8_t LF = 0x0A;
inline constexpr std::uint8_t FF = 0x0C;
inline constexpr std::uint8_t CR = 0x0D;
inline constexpr std::uint8_t SO = 0x0E;
inline constexpr std::uint8_t ESC = 0x1B;
inline constexpr std::uint8_t DEL = 0x7F;

// Keys by the Ctrl chord that types them.
inline constexpr std::uint8_t ctrl_c = 0x03;
inline constexpr std::uint8_t ctrl_k = 0x0B;
inline constexpr std::uint8_t ctrl_s = 0x13;
inline constexpr std::uint8_t ctrl_z = 0x1A; // a DOS text's end
inline constexpr std::uint8_t ctrl_right_bracket = 0x1D;

// Telnet: interpret as command, and a subnegotiation's start and end.
inline constexpr std::uint8_t IAC = 0xFF;
inline constexpr std::uint8_t SB = 0xFA;
inline constexpr std::uint8_t SE = 0xF0;
