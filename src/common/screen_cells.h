// The console's 80x25 text screen as plain data: what the screen model
// holds, the renderer draws and an attached client is sent.
#pragma once

#include <cstdint>

constexpr int HOST_COLS = 80;
constexpr int HOST_ROWS = 25;

// One screen cell: a CP437 byte and a PC attribute (bits 0-3 foreground,
// 4-6 background, 7 blink).
struct HostCell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    bool operator==(const HostCell&) const = default;
};
using HostScreen = HostCell[HOST_ROWS][HOST_COLS];
