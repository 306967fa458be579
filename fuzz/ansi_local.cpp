// libFuzzer: arbitrary bytes through the local ANSI interpreter into the
// screen model. Every input must leave the cursor inside the window and the
// row below it untouched, fed whole or split at any point.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/ansi_local.h"
#include "console/console.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    console_reset();
    console_window(1, 1, 80, 24);
    ansi_local_power_on();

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
    return 0;
}
