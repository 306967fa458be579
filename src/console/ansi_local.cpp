// The local ANSI interpreter: the console's view of what a caller's ANSI
// terminal shows. Pure: bytes in, screen model changes out; the console's
// wrappers at the end check signals, ring and draw.
//
// It keeps the door's historic quirks where display files depend on nothing
// better (bold and blink only colour what follows them in a list, a list that
// does nothing brightens the foreground, "J" runs the attribute list), and
// behaves like a standard BBS terminal where real art needs it: moves stop at
// the window's edge, positions are clamped into the window, parameters are
// whole numbers, and any standard final byte ends a sequence.
#include "console/ansi_local.h"

#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "common/control_bytes.h"
#include "console/console.h"
#include "console/screen_model.h"

namespace {

using Mode = AnsiInterpreter::Mode;

constexpr int max_parameter = 255;

constexpr std::array<int, 8> ansi_normal {0, 4, 2, 6, 1, 5, 3, 7};
constexpr std::array<int, 8> ansi_bright {8, 12, 10, 14, 9, 13, 11, 15};
constexpr int with_blink = 128;

bool is_digit(std::uint8_t c) { return c >= '0' && c <= '9'; }

bool is_final(std::uint8_t c) { return (c >= 0x40 && c <= 0x7E) || c == SO; }

// What ends a run of drawn text: the model's BEL, BS, LF and CR, and the
// interpreter's TAB, FF and ESC.
constexpr std::uint32_t ends_text = ScreenModel::controls | 1u << TAB | 1u << FF | 1u << ESC;

// The first byte from p on (before limit) that is no parameter or
// intermediate byte (20h-3Fh): where a sequence's final byte should be.
const std::uint8_t* past_parameters(const std::uint8_t* p, const std::uint8_t* limit)
{
    if constexpr (std::endian::native == std::endian::little) {
        constexpr std::uint64_t top3 = 0xE0E0E0E0E0E0E0E0ull;
        constexpr std::uint64_t from_20h = 0x2020202020202020ull;
        constexpr std::uint64_t highs = 0x8080808080808080ull;
        while (limit - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, sizeof w);
            const std::uint64_t t = (w & top3) ^ from_20h;
            // The high bit of each byte outside 20h-3Fh.
            const std::uint64_t other = (t | t << 1 | t << 2) & highs;
            if (other) return p + std::countr_zero(other) / 8;
            p += 8;
        }
    }
    while (p < limit && (*p >> 5) == 1) ++p;
    return p;
}

int clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

int window_width(const ScreenModel& s) { return s.win_x2 - s.win_x1 + 1; }
int window_height(const ScreenModel& s) { return s.win_y2 - s.win_y1 + 1; }

struct Number {
    int value;
    std::size_t digits;
};

// The whole decimal number at index i of the sequence; values above 255
// count as 255 so that no run of digits can overflow.
Number number_at(const std::uint8_t* seq, std::size_t len, std::size_t i, int fallback)
{
    if (i >= len || !is_digit(seq[i])) return {fallback, 0};
    int value = 0;
    std::size_t n = 0;
    while (i + n < len && is_digit(seq[i + n])) {
        value = value * 10 + (seq[i + n] - '0');
        if (value > max_parameter) value = max_parameter;
        ++n;
    }
    return {value, n};
}

void write_tab(ScreenModel& screen)
{
    do {
        screen.put(' ');
    } while (screen.where_x() % 8 != 0);
}

void cursor_move(ScreenModel& screen, const std::uint8_t* seq, std::size_t len, std::uint8_t direction)
{
    const int n = number_at(seq, len, 1, 1).value;
    const int x = screen.where_x();
    const int y = screen.where_y();
    switch (direction) {
    case 'A': screen.goto_xy(x, clamp(y - n, 1, window_height(screen))); break;
    case 'B': screen.goto_xy(x, clamp(y + n, 1, window_height(screen))); break;
    case 'C': screen.goto_xy(clamp(x + n, 1, window_width(screen)), y); break;
    case 'D': screen.goto_xy(clamp(x - n, 1, window_width(screen)), y); break;
    default: break;
    }
}

void cursor_position(ScreenModel& screen, const std::uint8_t* seq, std::size_t len)
{
    const Number row = number_at(seq, len, 1, 1);
    // The column follows the row's digits and one separator.
    const std::size_t col_at = 2 + row.digits;
    const int col = col_at >= len - 1 ? 1 : number_at(seq, len, col_at, 1).value;
    screen.goto_xy(clamp(col, 1, window_width(screen)), clamp(row.value, 1, window_height(screen)));
}

} // namespace

void AnsiInterpreter::attribute_list(ScreenModel& screen, const std::uint8_t* seq, std::size_t len)
{
    // From the character after "[" up to, not including, the final one.
    // The final character is never a digit, so a number ends before it.
    std::size_t i = 1;
    const std::size_t end = len - 1;
    while (i < end) {
        if (is_digit(seq[i])) {
            int value = 0;
            do {
                value = value * 10 + (seq[i] - '0');
                if (value > max_parameter) value = max_parameter;
                ++i;
            } while (i < end && is_digit(seq[i]));
            attribute(screen, value);
        }
        ++i; // the separator after a number, or a character that is none
    }

    // The closing steps, in the door's historic order. Bold is looked at
    // last, which is why ESC[0;1;5m ends bright white without blink.
    if (sgr_reset) {
        if (!sgr_fore && !sgr_back) {
            screen.text_color(7);
            screen.text_background(0);
            fore_index = 7;
        }
        if (sgr_back && !sgr_fore) {
            screen.text_color(7);
            fore_index = 7;
        }
        const int g = fore_index;
        if (bold && !sgr_fore) screen.text_color(ansi_bright[g]);
        if (blink && !sgr_fore) screen.text_color(ansi_normal[g] + with_blink);
        if (blink && bold && !sgr_fore) screen.text_color(ansi_bright[g] + with_blink);
        if (sgr_fore && !sgr_back) screen.text_background(0);
    }
    if (!sgr_any) screen.text_color(ansi_bright[fore_index]);
    if (bold && !sgr_fore) screen.text_color(ansi_bright[fore_index]);
    sgr_reset = sgr_any = sgr_fore = sgr_back = false;
}

std::uint16_t AnsiInterpreter::colour_state(const ScreenModel& screen) const
{
    return static_cast<std::uint16_t>(screen.attr | (bold ? 1u << 8 : 0u) | (blink ? 1u << 9 : 0u) |
                                      static_cast<unsigned>(fore_index) << 10 | 0x8000u);
}

void AnsiInterpreter::set_colour_state(ScreenModel& screen, std::uint16_t state)
{
    screen.attr = static_cast<std::uint8_t>(state);
    bold = (state >> 8) & 1u;
    blink = (state >> 9) & 1u;
    fore_index = (state >> 10) & 7;
}

namespace {

// The characters of a list (up to kept_list_length) as two words, zeros
// after its end; readable: kept_list_length bytes may be read from chars.
// Returned in registers: a key that went through memory as two halves and
// came back as one piece would stall the processor at every list.
struct ListKey {
    std::uint64_t low, high;
};

[[gnu::always_inline]] inline ListKey list_key(const std::uint8_t* chars, std::size_t n, bool readable)
{
    if constexpr (std::endian::native == std::endian::little) {
        if (readable) {
            ListKey key;
            std::memcpy(&key.low, chars, 8);
            std::memcpy(&key.high, chars + 8, 8);
            if (n < 8) {
                key.low &= (std::uint64_t {1} << (8 * n)) - 1;
                key.high = 0;
            } else if (n < 16) {
                key.high &= (std::uint64_t {1} << (8 * (n - 8))) - 1;
            }
            return key;
        }
    }
    ListKey key {0, 0};
    for (std::size_t i = 0; i < n; ++i) (i < 8 ? key.low : key.high) |= std::uint64_t {chars[i]} << (8 * (i % 8));
    return key;
}

// Where a list of these characters met in this colour state is kept.
std::size_t kept_index(ListKey key, std::uint16_t before)
{
    std::uint64_t h = (key.low * 0x9E3779B97F4A7C15ull) ^ (key.high * 0xC2B2AE3D27D4EB4Full);
    h = (h ^ h >> 31) * 0xD6E8FEB86659FD93ull;
    static_assert(AnsiInterpreter::kept_lists == 512, "the index takes the top 9 bits");
    return static_cast<std::size_t>((h ^ before * 0x9E3779B97F4A7C15ull) >> 55);
}

// Whether the entry is the list of these n characters met in this state.
bool holds(const AnsiInterpreter::KeptList& kept, ListKey key, std::size_t n, std::uint16_t before)
{
    return kept.before == before && kept.length == n && kept.chars[0] == key.low && kept.chars[1] == key.high;
}

} // namespace

[[gnu::always_inline]] inline void AnsiInterpreter::kept_attribute_list(ScreenModel& screen,
                                                                       const std::uint8_t* seq, std::size_t len,
                                                                       bool readable)
{
    const std::size_t n = len - 2;
    if (n > kept_list_length || !list_from_nothing()) {
        attribute_list(screen, seq, len);
        return;
    }
    const ListKey key = list_key(seq + 1, n, readable);
    const std::uint16_t before = colour_state(screen);
    KeptList& kept = lists[kept_index(key, before)];
    if (holds(kept, key, n, before)) {
        set_colour_state(screen, kept.after);
        return;
    }
    sgr_clear = false;
    attribute_list(screen, seq, len);
    if (!sgr_clear) kept = {{key.low, key.high}, before, colour_state(screen), static_cast<std::uint8_t>(n)};
}

[[gnu::always_inline]] inline bool AnsiInterpreter::short_kept_after(std::uint64_t word, std::size_t n,
                                                                      std::uint16_t& state) const
{
    // What list_key gives for fewer than eight characters.
    const ListKey key {word & ((std::uint64_t {1} << (8 * n)) - 1), 0};
    const KeptList& kept = lists[kept_index(key, state)];
    if (!holds(kept, key, n, state)) return false;
    state = kept.after;
    return true;
}

[[gnu::always_inline]] inline bool AnsiInterpreter::short_kept_applied(ScreenModel& screen, std::uint64_t word,
                                                                        std::size_t n, std::uint16_t& state)
{
    if (!list_from_nothing() || !short_kept_after(word, n, state)) return false;
    set_colour_state(screen, state);
    return true;
}

[[gnu::always_inline]] inline bool AnsiInterpreter::short_list_kept(ScreenModel& screen, const std::uint8_t*& p)
{
    // The characters after the "[" as one word: the first that is no
    // parameter byte must be the "m".
    std::uint64_t word;
    std::memcpy(&word, p + 1, sizeof word);
    if constexpr (std::endian::native != std::endian::little) return false;
    const std::uint64_t t = (word & 0xE0E0E0E0E0E0E0E0ull) ^ 0x2020202020202020ull;
    const std::uint64_t other = (t | t << 1 | t << 2) & 0x8080808080808080ull;
    if (other == 0) return false;
    const auto n = static_cast<std::size_t>(std::countr_zero(other) / 8);
    std::uint16_t state = colour_state(screen);
    if (p[1 + n] != 'm' || !short_kept_applied(screen, word, n, state)) return false;
    p += n + 2;
    return true;
}

namespace {

// The 64 bytes from p, one bit a byte: those below 20h (one of them ends a
// run of drawn text) and those outside 20h-3Fh (the first of them ends a
// list's parameters). Found 16 bytes at a step, so that the end of the next
// run or list is a shift and a count away from where the last one ended,
// not a load and a test: in art each piece is a few bytes long and the next
// cannot be looked for before the last is found.
struct Marks {
    std::uint64_t low, other;
};

Marks marks_at(const std::uint8_t* p)
{
    Marks m {0, 0};
#if defined(__SSE2__)
    const __m128i top3 = _mm_set1_epi8(static_cast<char>(0xE0));
    const __m128i from_20h = _mm_set1_epi8(0x20);
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < 4; ++i) {
        const __m128i v = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i)), top3);
        const auto low = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
        const auto params = static_cast<std::uint32_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, from_20h)));
        m.low |= std::uint64_t {low} << (16 * i);
        m.other |= std::uint64_t {~params & 0xFFFFu} << (16 * i);
    }
#else
    for (int i = 0; i < 64; ++i) {
        if ((p[i] >> 5) == 0) m.low |= std::uint64_t {1} << i;
        if ((p[i] >> 5) != 1) m.other |= std::uint64_t {1} << i;
    }
#endif
    return m;
}

} // namespace

const std::uint8_t* AnsiInterpreter::kept_art(ScreenModel& screen, const std::uint8_t* p, const std::uint8_t* end)
{
    // Only the lists change the colour state here: it is carried from one
    // to the next in a register rather than read back from where the last
    // one stored it, which would hold every lookup behind the one before.
    std::uint16_t state = colour_state(screen);
    // Nothing here begins an attribute list, so whether one has begun
    // holds for the whole call; and bold, blink and the colour index are
    // stored once at the end, the attribute alone after each list (runs
    // draw in it).
    const bool lists_kept = list_from_nothing();
    const std::uint8_t* at = kept_art_steps(screen, p, end, state, lists_kept);
    set_colour_state(screen, state);
    return at;
}

[[gnu::always_inline]] inline const std::uint8_t* AnsiInterpreter::kept_art_steps(ScreenModel& screen,
                                                                                 const std::uint8_t* p,
                                                                                 const std::uint8_t* end,
                                                                                 std::uint16_t& state,
                                                                                 bool lists_kept) const
{
    // A list met before this offset lies within the window when it is short.
    constexpr std::ptrdiff_t window_used = 48;
    const std::uint8_t* base = p;
    Marks marks {0, 0};
    bool marked = false;
    for (;;) {
        if (!marked || p - base >= window_used) {
            if (end - p < art_window) return p;
            base = p;
            marks = marks_at(p);
            marked = true;
        }
        const std::uint64_t lows = marks.low >> (p - base);
        if (lows == 0) return p;
        const auto n = static_cast<std::size_t>(std::countr_zero(lows));
        const std::uint8_t c = p[n];
        if (!((ends_text >> c) & 1u)) return p; // a control byte drawn as a glyph
        screen.write_drawn(p, n);
        p += n;
        if (c != ESC) {
            if (!ScreenModel::is_control(c)) return p;
            screen.put(c);
            ++p;
            continue;
        }
        if (p - base >= window_used) continue; // read from a window of its own
        if (p[1] != '[') return p;
        const auto k = static_cast<std::size_t>(std::countr_zero(marks.other >> (p + 2 - base)));
        if (k >= 8) return p;
        const std::uint8_t last = p[2 + k];
        if (last >= 'A' && last <= 'D') {
            // Art moves right between its colours to leave cells as they are.
            cursor_move(screen, p + 1, k + 2, last);
            p += k + 3;
            continue;
        }
        if (last != 'm' || !lists_kept) return p;
        std::uint64_t word;
        std::memcpy(&word, p + 2, sizeof word);
        if (!short_kept_after(word, k, state)) return p;
        screen.attr = static_cast<std::uint8_t>(state);
        p += k + 3;
    }
}

void AnsiInterpreter::carry_out(ScreenModel& screen, const std::uint8_t* seq, std::size_t len, bool readable)
{
    const std::uint8_t last = seq[len - 1];
    if (last == 'm') { // most of what art holds
        kept_attribute_list(screen, seq, len, readable);
        return;
    }
    // Music starts right after "[": ESC[M or ESC[N and nothing between.
    if (len == 2 && (last == 'M' || last == 'N')) {
        mode = Mode::music;
        return;
    }
    switch (last) {
    case 'K':
    case 'k':
        screen.clear_eol();
        return;
    case 's':
        saved_x = screen.where_x();
        saved_y = screen.where_y();
        return;
    case 'u':
        // Not clamped: before any "s" this is (0, 0) and leaves the cursor.
        screen.goto_xy(saved_x, saved_y);
        return;
    case 'A':
    case 'B':
    case 'C':
    case 'D':
        cursor_move(screen, seq, len, last);
        return;
    case 'H':
    case 'f':
        cursor_position(screen, seq, len);
        return;
    case 'm':
    case 'J':
        attribute_list(screen, seq, len);
        return;
    default:
        break;
    }
    // A standard final byte with no action here (ESC[?7h, ESC[2M, ...) draws
    // nothing. What is left (a sequence ended by 0Eh, or one that overflowed
    // and kept no final byte) is shown as text, as the door always did.
    if (last >= 0x40 && last <= 0x7E) return;
    for (std::size_t i = 0; i < len; ++i) screen.put(seq[i]);
    screen.put('\r');
    screen.put('\n');
}

void AnsiInterpreter::carry_out_collected(ScreenModel& screen)
{
    mode = Mode::text;
    static_assert(1 + kept_list_length <= sequence_capacity);
    carry_out(screen, sequence.data(), sequence_len, true);
    sequence_len = 0;
}

void AnsiInterpreter::collect(std::uint8_t c)
{
    if (sequence_len < sequence_capacity) sequence[sequence_len++] = c;
}

void AnsiInterpreter::feed_byte(ScreenModel& screen, std::uint8_t c)
{
    // Above ESC no byte is FF, TAB, ESC or CR: in text it is drawn, inside a
    // sequence it is collected; the general steps below would do the same.
    if (c > ESC) {
        if (mode == Mode::in_sequence) {
            collect(c);
            if (is_final(c)) carry_out_collected(screen);
            return;
        }
        if (mode == Mode::text) {
            screen.put(c);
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
        screen.clear_window();
        return;
    }
    if (c == TAB) {
        write_tab(screen);
        return;
    }
    if (c == ESC) {
        mode = Mode::after_esc;
        return;
    }
    switch (mode) {
    case Mode::text:
    case Mode::music:
        screen.put(c);
        return;
    case Mode::after_esc:
        if (c != '[') {
            bold = false;
            blink = false;
            mode = Mode::text;
            sequence_len = 0;
            screen.put(ESC);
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
            carry_out_collected(screen);
        }
        return;
    }
}

void AnsiInterpreter::feed(ScreenModel& screen, std::string_view text)
{
    // The common steps of feed_byte taken here in line: plain runs, the
    // model's own control bytes, a sequence that lies whole in the text,
    // and the pieces of one split between texts.
    const auto* p = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto* end = p + text.size();
    while (p < end) {
        switch (mode) {
        case Mode::text: {
            if (std::endian::native == std::endian::little && end - p >= art_window) {
                p = kept_art(screen, p, end);
                if (p == end) return;
            }
            // Art's lists mostly follow one another with no text between.
            if (*p != ESC) {
                const std::size_t n = run_before(p, static_cast<std::size_t>(end - p), ends_text);
                screen.write_drawn(p, n);
                p += n;
                if (p == end) return;
            }
            const std::uint8_t c = *p++;
            if (ScreenModel::is_control(c)) {
                screen.put(c);
                continue;
            }
            if (c != ESC) {
                feed_byte(screen, c);
                continue;
            }
            if (end - p > static_cast<std::ptrdiff_t>(kept_list_length) && *p == '[' && short_list_kept(screen, p))
                continue;
            if (p < end && *p == '[') {
                // Read in place when the final byte is here and within the
                // capacity: what collecting would keep, without the copy.
                const auto* seq = p;
                const std::size_t left = static_cast<std::size_t>(end - p);
                const auto* limit = left > sequence_capacity ? p + sequence_capacity : end;
                const auto* q = past_parameters(p + 1, limit);
                while (q < limit && *q > ESC && !is_final(*q)) ++q;
                if (q < limit && *q > ESC) {
                    p = q + 1;
                    const auto len = static_cast<std::size_t>(p - seq);
                    // Most of what art holds, without the general dispatch.
                    if (*q == 'm') kept_attribute_list(screen, seq, len, left > kept_list_length);
                    else carry_out(screen, seq, len, left > kept_list_length);
                    continue;
                }
            }
            mode = Mode::after_esc;
            continue;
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
                carry_out_collected(screen);
                continue;
            }
            break;
        case Mode::music:
            while (p < end && *p != SO && *p != ESC) ++p;
            if (p == end) return;
            break;
        }
        feed_byte(screen, *p++);
    }
}

void AnsiInterpreter::reset()
{
    mode = Mode::text;
    sequence_len = 0;
    bold = false;
    blink = false;
}

void AnsiInterpreter::attribute(ScreenModel& screen, int n)
{
    if (n == 0) {
        bold = false;
        blink = false;
        sgr_reset = true;
        sgr_any = true;
    } else if (n == 1) {
        bold = true;
    } else if (n == 2) {
        screen.clear_window();
        sgr_any = true;
        sgr_clear = true;
    } else if (n == 5) {
        blink = true;
        sgr_any = true;
    } else if (n >= 30 && n <= 37) {
        fore_index = n - 30;
        int colour = bold ? ansi_bright[fore_index] : ansi_normal[fore_index];
        if (blink) colour += with_blink;
        screen.text_color(colour);
        sgr_fore = true;
        sgr_any = true;
    } else if (n >= 40 && n <= 47) {
        screen.text_background(ansi_normal[n - 40]);
        sgr_back = true;
        sgr_any = true;
    }
}

// The console's interpreter, and the calls the door makes: the signal check
// before, the bells and the drawing after, once a call rather than a byte.
namespace {
AnsiInterpreter interpreter;
} // namespace

void ansi_local_char(std::uint8_t c)
{
    console_check_signals();
    ScreenModel& screen = console_model();
    const int bells = screen.bells;
    interpreter.feed_byte(screen, c);
    console_model_written(bells);
}

void ansi_local_text(std::string_view text)
{
    console_check_signals();
    ScreenModel& screen = console_model();
    const int bells = screen.bells;
    interpreter.feed(screen, text);
    console_model_written(bells);
}

void ansi_local_reset() { interpreter.reset(); }

void ansi_local_power_on() { interpreter = {}; }

void ansi_attribute(int n) { interpreter.attribute(console_model(), n); }
