// Small codes shared by the door core, the configuration and the drop files.
#pragma once

#include <cstdint>

// Kind of BBS: 1 local, 3..15 one drop-file format each; 2 has no keyword.
using BbsType = std::uint8_t;

// What the caller's terminal shows: 0 unset, 1 text, 2 text with .ASC screens,
// 3 ANSI, 4 ANSI with .MUS screens, 5 RIP. 3 and above count as ANSI.
using GraphicsMode = std::uint8_t;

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
