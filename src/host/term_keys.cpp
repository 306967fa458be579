// Curses key codes to PC scan codes, and typed characters to CP437.
#include "host/term_keys.h"

#include <curses.h>

#include "host/cp437.h"

namespace {

struct ScanCode {
    int code;
    std::uint8_t scan;
};

// Keys that read as 0 + scan code. Shifted function keys follow the
// xterm convention (F13-F24 are Shift-F1..F12); the keypad's corner keys
// are the same keys as the grey ones.
constexpr ScanCode scan_codes[] = {
    {KEY_F(1), 0x3B},  {KEY_F(2), 0x3C},  {KEY_F(3), 0x3D},  {KEY_F(4), 0x3E},
    {KEY_F(5), 0x3F},  {KEY_F(6), 0x40},  {KEY_F(7), 0x41},  {KEY_F(8), 0x42},
    {KEY_F(9), 0x43},  {KEY_F(10), 0x44}, {KEY_F(11), 0x85}, {KEY_F(12), 0x86},
    {KEY_F(13), 0x54}, {KEY_F(14), 0x55}, {KEY_F(15), 0x56}, {KEY_F(16), 0x57},
    {KEY_F(17), 0x58}, {KEY_F(18), 0x59}, {KEY_F(19), 0x5A}, {KEY_F(20), 0x5B},
    {KEY_F(21), 0x5C}, {KEY_F(22), 0x5D}, {KEY_F(23), 0x87}, {KEY_F(24), 0x88},
    {KEY_UP, 0x48},    {KEY_DOWN, 0x50},  {KEY_LEFT, 0x4B},  {KEY_RIGHT, 0x4D},
    {KEY_HOME, 0x47},  {KEY_END, 0x4F},   {KEY_PPAGE, 0x49}, {KEY_NPAGE, 0x51},
    {KEY_IC, 0x52},    {KEY_DC, 0x53},    {KEY_BTAB, 0x0F},
    {KEY_A1, 0x47},    {KEY_A3, 0x49},    {KEY_B2, 0x4C},    {KEY_C1, 0x4F},
    {KEY_C3, 0x51},
};

PcKey one(std::uint8_t b)
{
    PcKey k;
    k.bytes[0] = b;
    k.count = 1;
    return k;
}

} // namespace

PcKey host_key_from_code(int code)
{
    if (code == KEY_BACKSPACE) return one(8);
    if (code == KEY_ENTER) return one(13);
    for (const ScanCode& s : scan_codes) {
        if (s.code == code) {
            PcKey k;
            k.bytes[1] = s.scan;
            k.count = 2;
            return k;
        }
    }
    return {}; // KEY_RESIZE, mouse events, keys a PC keyboard does not have
}

PcKey host_key_from_char(char32_t ch)
{
    if (ch == 0x7F) return one(8);
    if (ch < 0x80) return one(static_cast<std::uint8_t>(ch));
    std::uint8_t b = 0;
    if (unicode_to_cp437(ch, b)) return one(b);
    return {};
}

bool unicode_to_cp437(char32_t ch, std::uint8_t& byte)
{
    if (ch >= 0x20 && ch < 0x7F) {
        byte = static_cast<std::uint8_t>(ch);
        return true;
    }
    for (int b = 0x80; b <= 0xFF; ++b) {
        if (cp437_to_unicode(static_cast<std::uint8_t>(b)) == ch) {
            byte = static_cast<std::uint8_t>(b);
            return true;
        }
    }
    return false;
}
