// The local ANSI interpreter: the console's view of what a caller's ANSI
// terminal shows. Pure: bytes in, console model changes out.
//
// It keeps the door's historic quirks where display files depend on nothing
// better (bold and blink only colour what follows them in a list, a list that
// does nothing brightens the foreground, "J" runs the attribute list), and
// behaves like a standard BBS terminal where real art needs it: moves stop at
// the window's edge, positions are clamped into the window, parameters are
// whole numbers, and any standard final byte ends a sequence.
#include "console/ansi_local.h"

#include <array>

#include "console/console.h"

namespace {

enum class Mode {
    text,        // plain characters are drawn
    after_esc,   // ESC seen; "[" is expected
    in_sequence, // collecting the characters after ESC
    music,       // an ANSI music string: swallowed up to 0Eh
};

constexpr std::uint8_t FF = 0x0C;
constexpr std::uint8_t TAB = 0x09;
constexpr std::uint8_t ESC = 0x1B;
constexpr std::uint8_t CR = 0x0D;
constexpr std::uint8_t SO = 0x0E; // ends music, and is a (no-action) final
constexpr std::size_t sequence_capacity = 255;
constexpr int max_parameter = 255;

constexpr std::array<int, 8> ansi_normal {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::array<int, 8> ansi_bright {8, 12, 10, 14, 9, 13, 11, 15};
constexpr int with_blink = 128;

Mode mode = Mode::text;
// The characters collected after ESC, starting with "["; beyond the
// capacity they are dropped, so an endless sequence costs nothing.
std::array<std::uint8_t, sequence_capacity> sequence {};
std::size_t sequence_len = 0;

bool ansi_bold = false;
bool ansi_blink = false;
int ansi_fore_index = 0;
int ansi_saved_x = 0;
int ansi_saved_y = 0;

bool sgr_reset = false;
bool sgr_any = false;
bool sgr_fore = false;
bool sgr_back = false;

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

int window_width() { return console_window_right() - console_window_left() + 1; }
int window_height() { return console_window_bottom() - console_window_top() + 1; }

struct Number {
    int value;
    std::size_t digits;
};

// The whole decimal number at index i of the sequence; values above 255
// count as 255 so that no run of digits can overflow.
Number number_at(std::size_t i, int fallback)
{
    if (i >= sequence_len || !is_digit(sequence[i])) return {fallback, 0};
    int value = 0;
    std::size_t n = 0;
    while (i + n < sequence_len && is_digit(sequence[i + n])) {
        value = value * 10 + (sequence[i + n] - '0');
        if (value > max_parameter) value = max_parameter;
        ++n;
    }
    return {value, n};
}

void write_tab()
{
    do {
        console_write_char(' ');
    } while (console_where_x() % 8 != 0);
}

void attribute_list()
{
    // From the character after "[" up to, not including, the final one.
    // The final character is never a digit, so a number ends before it.
    std::size_t i = 1;
    const std::size_t end = sequence_len - 1;
    while (i < end) {
        if (is_digit(sequence[i])) {
            int value = 0;
            do {
                value = value * 10 + (sequence[i] - '0');
                if (value > max_parameter) value = max_parameter;
                ++i;
            } while (i < end && is_digit(sequence[i]));
            ansi_attribute(value);
        }
        ++i; // the separator after a number, or a character that is none
    }

    // The closing steps, in the door's historic order. Bold is looked at
    // last, which is why ESC[0;1;5m ends bright white without blink.
    if (sgr_reset) {
        if (!sgr_fore && !sgr_back) {
            console_text_color(7);
            console_text_background(0);
            ansi_fore_index = 7;
        }
        if (sgr_back && !sgr_fore) {
            console_text_color(7);
            ansi_fore_index = 7;
        }
        const int g = ansi_fore_index;
        if (ansi_bold && !sgr_fore) console_text_color(ansi_bright[g]);
        if (ansi_blink && !sgr_fore) console_text_color(ansi_normal[g] + with_blink);
        if (ansi_blink && ansi_bold && !sgr_fore) console_text_color(ansi_bright[g] + with_blink);
        if (sgr_fore && !sgr_back) console_text_background(0);
    }
    if (!sgr_any) console_text_color(ansi_bright[ansi_fore_index]);
    if (ansi_bold && !sgr_fore) console_text_color(ansi_bright[ansi_fore_index]);
    sgr_reset = sgr_any = sgr_fore = sgr_back = false;
}

void cursor_move(std::uint8_t direction)
{
    const int n = number_at(1, 1).value;
    const int x = console_where_x();
    const int y = console_where_y();
    switch (direction) {
    case 'A': console_goto_xy(x, clamp(y - n, 1, window_height())); break;
    case 'B': console_goto_xy(x, clamp(y + n, 1, window_height())); break;
    case 'C': console_goto_xy(clamp(x + n, 1, window_width()), y); break;
    case 'D': console_goto_xy(clamp(x - n, 1, window_width()), y); break;
    default: break;
    }
}

void cursor_position()
{
    const Number row = number_at(1, 1);
    // The column follows the row's digits and one separator.
    const std::size_t col_at = 2 + row.digits;
    const int col = col_at >= sequence_len - 1 ? 1 : number_at(col_at, 1).value;
    console_goto_xy(clamp(col, 1, window_width()), clamp(row.value, 1, window_height()));
}

bool is_final(std::uint8_t c) { return (c >= 0x40 && c <= 0x7E) || c == SO; }

void carry_out()
{
    const std::uint8_t last = sequence[sequence_len - 1];
    // Music starts right after "[": ESC[M or ESC[N and nothing between.
    if (sequence_len == 2 && (last == 'M' || last == 'N')) {
        mode = Mode::music;
        return;
    }
    switch (last) {
    case 'K':
    case 'k':
        console_clear_eol();
        return;
    case 's':
        ansi_saved_x = console_where_x();
        ansi_saved_y = console_where_y();
        return;
    case 'u':
        // Not clamped: before any "s" this is (0, 0) and leaves the cursor.
        console_goto_xy(ansi_saved_x, ansi_saved_y);
        return;
    case 'A':
    case 'B':
    case 'C':
    case 'D':
        cursor_move(last);
        return;
    case 'H':
    case 'f':
        cursor_position();
        return;
    case 'm':
    case 'J':
        attribute_list();
        return;
    default:
        break;
    }
    // A standard final byte with no action here (ESC[?7h, ESC[2M, ...) draws
    // nothing. What is left (a sequence ended by 0Eh, or one that overflowed
    // and kept no final byte) is shown as text, as the door always did.
    if (last >= 0x40 && last <= 0x7E) return;
    for (std::size_t i = 0; i < sequence_len; ++i) console_write_char(sequence[i]);
    console_write_char('\r');
    console_write_char('\n');
}

void collect(std::uint8_t c)
{
    if (sequence_len < sequence_capacity) sequence[sequence_len++] = c;
}

} // namespace

void ansi_local_char(std::uint8_t c)
{
    // Above ESC no byte is FF, TAB, ESC or CR: in text it is drawn, inside a
    // sequence it is collected; the general steps below would do the same.
    if (c > ESC) {
        if (mode == Mode::in_sequence) {
            collect(c);
            if (is_final(c)) {
                mode = Mode::text;
                carry_out();
                sequence_len = 0;
            }
            return;
        }
        if (mode == Mode::text) {
            console_write_char(c);
            return;
        }
    }
    if (mode == Mode::music) {
        // A music string never holds an ESC: one means its 0Eh was lost, and
        // the art after it must not vanish with the tune.
        if (c == SO) mode = Mode::text;
        if (c != ESC) return;
    }
    if (c == FF) {
        console_clear_window();
        return;
    }
    if (c == TAB) {
        write_tab();
        return;
    }
    if (c == ESC) {
        mode = Mode::after_esc;
        return;
    }
    switch (mode) {
    case Mode::text:
    case Mode::music:
        console_write_char(c);
        return;
    case Mode::after_esc:
        if (c != '[') {
            ansi_bold = false;
            ansi_blink = false;
            mode = Mode::text;
            sequence_len = 0;
            console_write_char(ESC);
            return;
        }
        // The "[" opens the sequence; it is not a final byte here.
        collect(c);
        mode = Mode::in_sequence;
        return;
    case Mode::in_sequence:
        collect(c);
        if (c == CR) {
            mode = Mode::text;
            sequence_len = 0;
        } else if (is_final(c)) {
            mode = Mode::text;
            carry_out();
            sequence_len = 0;
        }
        return;
    }
}

void ansi_local_text(std::string_view text)
{
    // The common steps of ansi_local_char taken here in line: plain runs,
    // the ESC "[" that opens a sequence, its parameters and its final byte.
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        switch (mode) {
        case Mode::text: {
            // Plain runs go to the console in one write.
            const auto* run = p;
            while (p < end && *p != ESC && *p != FF && *p != TAB) ++p;
            if (p > run)
                console_write(std::string_view(reinterpret_cast<const char*>(run),
                                               static_cast<std::size_t>(p - run)));
            if (p == end) return;
            if (*p == ESC) {
                mode = Mode::after_esc;
                ++p;
                continue;
            }
            break;
        }
        case Mode::after_esc:
            if (*p == '[') {
                collect(*p++);
                mode = Mode::in_sequence;
                continue;
            }
            break;
        case Mode::in_sequence:
            while (p < end && *p > ESC && !is_final(*p)) collect(*p++);
            if (p == end) return;
            if (*p > ESC) { // a final byte
                collect(*p++);
                mode = Mode::text;
                carry_out();
                sequence_len = 0;
                continue;
            }
            break;
        case Mode::music: break;
        }
        ansi_local_char(*p++);
    }
}

void ansi_local_reset()
{
    mode = Mode::text;
    sequence_len = 0;
    ansi_bold = false;
    ansi_blink = false;
}

void ansi_local_power_on()
{
    ansi_local_reset();
    ansi_fore_index = 0;
    ansi_saved_x = 0;
    ansi_saved_y = 0;
    sgr_reset = sgr_any = sgr_fore = sgr_back = false;
}

void ansi_attribute(int n)
{
    if (n == 0) {
        ansi_bold = false;
        ansi_blink = false;
        sgr_reset = true;
        sgr_any = true;
    } else if (n == 1) {
        ansi_bold = true;
    } else if (n == 2) {
        console_clear_window();
        sgr_any = true;
    } else if (n == 5) {
        ansi_blink = true;
        sgr_any = true;
    } else if (n >= 30 && n <= 37) {
        ansi_fore_index = n - 30;
        int colour = ansi_bold ? ansi_bright[ansi_fore_index] : ansi_normal[ansi_fore_index];
        if (ansi_blink) colour += with_blink;
        console_text_color(colour);
        sgr_fore = true;
        sgr_any = true;
    } else if (n >= 40 && n <= 47) {
        console_text_background(ansi_normal[n - 40]);
        sgr_back = true;
        sgr_any = true;
    }
}
