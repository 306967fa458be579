// Colour selection: the console at once, and the shortest SGR sequence that
// takes the caller from the colour last selected to the new one.
#include <string>

#include "console/console.h"
#include "door/door.h"

namespace {

enum ColourClass { plain, bright, blinking, bright_blinking };

ColourClass class_of(std::uint8_t c) { return static_cast<ColourClass>(c / 8); }

constexpr int fore_code[8] = {30, 34, 32, 36, 31, 35, 33, 37};
constexpr int back_code[8] = {40, 44, 42, 46, 41, 45, 43, 47};

// The parameters before the base code, and whether they reset the
// attributes (so a background must be sent again), by [new class][old class].
struct Step {
    const char* prefix;
    bool reset;
};
constexpr Step steps[4][4] = {
    {{"", false}, {"0;", true}, {"0;", true}, {"0;", true}},
    {{"1;", false}, {"", false}, {"0;1;", true}, {"0;1;", true}},
    {{"5;", false}, {"0;5;", true}, {"", false}, {"0;5;", true}},
    {{"1;5;", false}, {"5;", false}, {"1;", false}, {"", false}},
};

void send_sgr(const std::string& params) { door_send_remote(Text("\x1b[" + params + "m")); }

// Appended in place rather than as ";" + number: gcc 12 at -O3 reads the
// temporary's insert as an overlapping copy and warns (-Wrestrict).
void add_param(std::string& params, int code)
{
    params += ';';
    params += std::to_string(code);
}

} // namespace

void door_local_fore(std::uint8_t c)
{
    if (door.use_color) console_text_color(c);
    door.local_fore = c;
}

void door_local_back(std::uint8_t b)
{
    if (door.use_color) console_text_background(b);
    door.local_back = b;
}

void door_set_fore(std::uint8_t c)
{
    if (c > 31 || c == door.cur_fore) return;
    if (!door.local_screen_off) door_local_fore(c);
    if (door.local_mode) {
        door.cur_fore = c;
        return;
    }
    if (c == 7 && door.cur_back == 0) {
        send_sgr("0");
        door.cur_fore = 7;
        return;
    }
    const Step& step = steps[class_of(c)][class_of(door.cur_fore)];
    std::string params = step.prefix + std::to_string(fore_code[c % 8]);
    if (step.reset && door.cur_back != 0) add_param(params, back_code[door.cur_back]);
    send_sgr(params);
    door.cur_fore = c;
}

void door_set_back(std::uint8_t b)
{
    if (b > 7 || b == door.cur_back) return;
    if (!door.local_screen_off) door_local_back(b);
    door.cur_back = b;
    if (door.local_mode) return;
    if (door.cur_fore == 7 && b == 0)
        send_sgr("0");
    else
        send_sgr(std::to_string(back_code[b]));
}

void door_set_color(std::uint8_t f, std::uint8_t b)
{
    if (f > 31 || b > 7) return;
    if (f == door.cur_fore && b == door.cur_back) return;
    if (f == door.cur_fore) {
        door_set_back(b);
        return;
    }
    if (b == door.cur_back) {
        door_set_fore(f);
        return;
    }
    if (!door.local_screen_off) {
        door_local_fore(f);
        door_local_back(b);
    }
    if (!door.local_mode) {
        if (f == 7 && b == 0) {
            send_sgr("0");
        } else {
            const Step& step = steps[class_of(f)][class_of(door.cur_fore)];
            std::string params = step.prefix + std::to_string(fore_code[f % 8]);
            if (!(step.reset && b == 0)) add_param(params, back_code[b]);
            send_sgr(params);
        }
    }
    door.cur_fore = f;
    door.cur_back = b;
}
