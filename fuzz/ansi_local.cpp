// libFuzzer: arbitrary bytes through the local ANSI interpreter into the
// screen model. Every input must leave the cursor inside the window and the
// row below it untouched, fed whole or split at any point, and give the
// same screen as the same bytes fed one at a time, and as an interpreter of
// its own that parses every attribute list afresh.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "console/ansi_local.h"
#include "console/console.h"
#include "console/screen_model.h"

namespace {

void fresh()
{
    console_reset();
    console_window(1, 1, 80, 24);
    ansi_local_power_on();
}

struct Screen {
    HostScreen cells;
    int x, y;
    std::uint8_t attr;
};

void keep(Screen& s)
{
    std::memcpy(s.cells, console_cells(), sizeof s.cells);
    s.x = console_where_x();
    s.y = console_where_y();
    s.attr = console_attr();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fresh();

    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    // The first byte chooses where the input is split between two calls, so
    // a sequence left unfinished by one text carries into the next.
    const std::size_t split = size ? data[0] % (size + 1) : 0;
    ansi_local_text(bytes.substr(0, split));
    ansi_local_text(bytes.substr(split));

    const int x = console_where_x();
    const int y = console_where_y();
    if (x < 1 || x > 80 || y < 1 || y > 24) std::abort();
    for (const HostCell& cell : console_cells()[24])
        if (cell.ch != ' ' || cell.attr != 0x07) std::abort();

    static Screen by_text, by_char;
    keep(by_text);
    fresh();
    for (std::size_t i = 0; i < size; ++i) ansi_local_char(data[i]);
    keep(by_char);
    if (std::memcmp(by_text.cells, by_char.cells, sizeof by_text.cells) != 0 || by_text.x != by_char.x ||
        by_text.y != by_char.y || by_text.attr != by_char.attr)
        std::abort();

    static AnsiInterpreter parsing;
    static ScreenModel screen;
    parsing = {};
    screen = {};
    screen.window(1, 1, 80, 24);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] == 'm') parsing.lists = {};
        parsing.feed_byte(screen, data[i]);
    }
    if (std::memcmp(screen.cells(), by_text.cells, sizeof by_text.cells) != 0 || screen.where_x() != by_text.x ||
        screen.where_y() != by_text.y || screen.attr != by_text.attr)
        std::abort();
    return 0;
}
