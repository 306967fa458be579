// Small codes shared by the door core, the configuration and the drop files.
#pragma once

#include <cstdint>

// Kind of BBS: local, or one drop-file format each. The numbers are the
// kinds' own: --check prints them, so they never change. 2 has no keyword.
enum class BbsType : std::uint8_t {
    local = 1,
    quick = 3,
    pcb12 = 4,
    wwiv = 5,
    pcb15 = 6,
    rbbs = 7,
    phoenix = 8,
    callinfo = 9,
    pcb14 = 10,
    doorsys = 11,
    spitfire = 12,
    two_am = 13,
    tribbs = 14,
    door32 = 15,
};

// What the caller's terminal shows; ansi and above count as ANSI. The
// numbers are printed by --check and computed by the DORINFO reader.
enum class GraphicsMode : std::uint8_t {
    unset = 0,
    text = 1,
    ascii = 2,      // text with .ASC screens
    ansi = 3,
    ansi_music = 4, // ANSI with .MUS screens
    rip = 5,
};

constexpr int bbs_type_number(BbsType kind) { return static_cast<int>(kind); }
constexpr int graphics_number(GraphicsMode mode) { return static_cast<int>(mode); }
constexpr bool graphics_is_ansi(GraphicsMode mode) { return mode >= GraphicsMode::ansi; }

// Serial back end: the FOSSIL driver (the inherited connection), or the
// built-in UART driver (a serial device).
enum class PortDriver : std::uint8_t { fossil, built_in };

// An exit procedure of the chain kept by the host.
using ExitProc = void (*)();

// The caller terminal's character set: cp437 sends the door's bytes as they
// are; utf8 sends CP437 glyphs as UTF-8 and reads UTF-8 keys as CP437; ask
// (CHARSET AUTO) has the door ask the terminal at start-up, and the answer
// replaces it.
enum class Charset : std::uint8_t { cp437, utf8, ask };
