// The local ANSI interpreter: shows display files on the sysop's console as
// a caller's ANSI terminal shows them. Bytes in, console model changes out;
// nothing here reaches the caller. Understood sequences: docs/ansi-sequences.md.
//
//   ansi_local_char(c)    process one byte
//   ansi_local_text(s)    process bytes in order, as ansi_local_char would
//   ansi_local_reset()    end any sequence, bold and blink off (door_init)
//   ansi_local_power_on() every field as at program start (tests, --show)
//   ansi_attribute(n)     apply one SGR parameter of an attribute list
//
// These work on the console's model and interpreter and check signals, ring
// the bells and schedule drawing once a call. AnsiInterpreter is the pure
// part: its whole state in one value ({} is the state at program start),
// fed into a ScreenModel it alone changes.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

struct ScreenModel;

void ansi_local_char(std::uint8_t c);
void ansi_local_text(std::string_view text);
void ansi_local_reset();
void ansi_local_power_on();
void ansi_attribute(int n);

struct AnsiInterpreter {
    enum class Mode : std::uint8_t {
        text,        // plain characters are drawn
        after_esc,   // ESC seen; "[" is expected
        in_sequence, // collecting the characters after ESC
        music,       // an ANSI music string: swallowed up to 0Eh
    };
    static constexpr std::size_t sequence_capacity = 255;
    // Art is read fast where this much of a text lies ahead.
    static constexpr std::ptrdiff_t art_window = 64;

    Mode mode = Mode::text;
    // The characters collected after ESC, starting with "["; beyond the
    // capacity they are dropped, so an endless sequence costs nothing. A
    // sequence that lies whole in one text is read where it lies instead.
    std::array<std::uint8_t, sequence_capacity> sequence {};
    std::size_t sequence_len = 0;

    bool bold = false;
    bool blink = false;
    int fore_index = 0;
    int saved_x = 0;
    int saved_y = 0;

    // What the attribute list being carried out has done so far.
    bool sgr_reset = false;
    bool sgr_any = false;
    bool sgr_fore = false;
    bool sgr_back = false;
    bool sgr_clear = false;

    // Attribute lists carried out before, by their characters and the
    // colour state they met: art repeats a few dozen lists thousands of
    // times, and one looked up here costs no parsing. A list that clears the
    // window is not kept.
    struct KeptList {
        std::uint64_t chars[2];
        std::uint16_t before; // colour state | 8000h; 0 for an unused entry
        std::uint16_t after;
        std::uint8_t length;
    };
    static constexpr std::size_t kept_lists = 512;
    static constexpr std::size_t kept_list_length = 16;
    std::array<KeptList, kept_lists> lists {};

    void feed(ScreenModel& screen, std::string_view text);
    void feed_byte(ScreenModel& screen, std::uint8_t c);
    void attribute(ScreenModel& screen, int n);
    // Ends any sequence; bold and blink off.
    void reset();

private:
    void collect(std::uint8_t c);
    // readable: kept_list_length bytes may be read after the "[".
    void carry_out(ScreenModel& screen, const std::uint8_t* seq, std::size_t len, bool readable);
    void carry_out_collected(ScreenModel& screen);
    void attribute_list(ScreenModel& screen, const std::uint8_t* seq, std::size_t len);
    void kept_attribute_list(ScreenModel& screen, const std::uint8_t* seq, std::size_t len, bool readable);
    // Only a list that starts from nothing done (ansi_attribute may have
    // begun one) is the same list every time, and may be looked up.
    bool list_from_nothing() const { return !(sgr_reset || sgr_any || sgr_fore || sgr_back); }
    // The kept lists' fast path: a list of fewer than eight characters
    // found kept, at the "[" of p (17 bytes readable there), carried out and
    // p moved past its "m"; false (nothing done) for anything else, which
    // the general reading then takes.
    bool short_list_kept(ScreenModel& screen, const std::uint8_t*& p);
    // The lookup of short_list_kept: the list of the first n (< 8) of the
    // characters in word (those after the "["), carried out when kept from
    // the colour state given, which then becomes the state after it.
    bool short_kept_applied(ScreenModel& screen, std::uint64_t word, std::size_t n, std::uint16_t& state);
    // Its lookup alone: state becomes the state after the list when kept.
    bool short_kept_after(std::uint64_t word, std::size_t n, std::uint16_t& state) const;
    // In text mode with 64 bytes readable at p: runs of drawn text, the
    // model's control bytes, short lists found kept and short cursor moves,
    // carried out up to the first thing that is none of these (or too near
    // the end to read ahead); returns where that is, for the general steps.
    const std::uint8_t* kept_art(ScreenModel& screen, const std::uint8_t* p, const std::uint8_t* end);
    // kept_art's loop, the colour state carried in state; lists_kept: a
    // list may be looked up (none has begun).
    const std::uint8_t* kept_art_steps(ScreenModel& screen, const std::uint8_t* p, const std::uint8_t* end,
                                       std::uint16_t& state, bool lists_kept) const;
    std::uint16_t colour_state(const ScreenModel& screen) const;
    void set_colour_state(ScreenModel& screen, std::uint16_t state);
};
