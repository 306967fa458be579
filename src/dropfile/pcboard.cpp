// PCBOARD.SYS: the 128-byte record of PCBoard, older (PCB12) and newer
// (PCB14, PCB15) layouts.
#include <bit>
#include <cstdint>

#include "dropfile/drop_text.h"

namespace {

// The view points into the record itself, so it is valid only as long as r lives, and padding is
// still in it.
std::string_view record_text(const PcbRecord& r, std::size_t offset, std::size_t size)
{
    return std::string_view(reinterpret_cast<const char*>(r.data()) + offset, size);
}

// Name fields may be filled up with blanks or with zero bytes, so both count as padding.
bool is_pad(char c) { return c == ' ' || c == '\0'; }

// Blanks and bytes 0 off both ends, but never below one character.
std::string_view trim_name(std::string_view s)
{
    while (s.size() > 1 && is_pad(s.front())) s.remove_prefix(1);
    while (s.size() > 1 && is_pad(s.back())) s.remove_suffix(1);
    // A field of nothing but padding comes back as one padding character, not as an empty view.
    return s;
}

} // namespace

// Both functions below keep to integer steps and the bits of a double:
// ldexp and round are libm's, which nothing else in the door needs, and
// loading it costs every door about 300 KB of memory.
double mbf_whole(const std::uint8_t* b)
{
    const int exponent = b[3];
    if (exponent == 0) return 0.0;
    const bool negative = (b[2] & 0x80) != 0;
    const std::uint32_t m = (static_cast<std::uint32_t>(b[2] | 0x80) << 16) |
                            (static_cast<std::uint32_t>(b[1]) << 8) | b[0];
    // The value is m * 2^shift; a negative shift cuts bits off m (toward
    // zero), a positive one is a power of two, exact as a double.
    const int shift = exponent - 152;
    double value = 0.0;
    if (shift < 0)
        value = shift <= -24 ? 0.0 : static_cast<double>(m >> -shift);
    else
        value = static_cast<double>(m) * std::bit_cast<double>(static_cast<std::uint64_t>(1023 + shift) << 52);
    return negative ? -value : value;
}

int pcb12_minutes_left(const PcbRecord& record)
{
    const double logon = mbf_whole(record.data() + 72);
    const double allowed = mbf_whole(record.data() + 76);
    double now = mbf_whole(record.data() + 80);
    // A call that passed midnight: the clock started again at 0.
    if (now < logon) now += 86400.0;
    // Whole seconds, to whole minutes with half a minute rounding up: below
    // 30 seconds nothing is left, from 254.5 minutes on the cap holds.
    const double seconds = allowed - (now - logon);
    if (seconds < 30.0) return 0;
    if (seconds >= 255.0 * 60.0 - 30.0) return 255;
    return static_cast<int>((static_cast<long>(seconds) + 30) / 60);
}

DropError read_pcboard12(std::string_view bytes, const DropFileFields& f)
{
    PcbRecord r;
    // Checked before the first field is written, so a short record leaves the caller's fields as
    // they were.
    if (!drop_record(bytes, r)) return {DropErrorKind::short_record, {}};
    f.security_level = 0;
    f.local_mode = false;

    drop_split_name(record_text(r, 14, 25), 25, true, f.user_first_name, f.user_last_name);

    const char s1 = static_cast<char>(r[10]);
    const char s2 = static_cast<char>(r[11]);
    // 300 stands unless a digit below matches. A leading '1' is shared by 1200 and 19200, so only
    // there the second character decides.
    f.baud_rate = 300;
    if (s1 == '1' && s2 == '2') f.baud_rate = 1200;
    if (s1 == '2') f.baud_rate = 2400;
    if (s1 == '4') f.baud_rate = 4800;
    if (s1 == '9') f.baud_rate = 9600;
    if (s1 == '1' && s2 == '9') f.baud_rate = 19200;
    if (s1 == 'L') f.local_mode = true;

    f.graphics_mode = r[57] == '0' ? GraphicsMode::text : GraphicsMode::ansi;
    f.minutes_left = static_cast<std::int16_t>(pcb12_minutes_left(r));
    f.user_first_name = upper_case(f.user_first_name);
    f.user_last_name = upper_case(f.user_last_name);
    return {};
}

DropError read_pcboard_sys(BbsType bbs_type, std::string_view bytes, const DropFileFields& f)
{
    PcbRecord r;
    if (!drop_record(bytes, r)) return {DropErrorKind::short_record, {}};

    // The padding goes before the first blank is looked for, so that a name
    // of one word ("SYSOP" and blanks) is its own last name.
    const std::string_view full = trim_name(record_text(r, 84, 25));
    const std::size_t blank = full.find(' ');
    // Everything after the first blank is the last name: "MARY ANN LEE" gives "ANN LEE".
    const std::string_view last = blank == std::string_view::npos ? full : full.substr(blank + 1);
    const std::string_view first = record_text(r, 25, 15);

    std::int32_t port = drop_number(record_text(r, 125, 1));
    std::int32_t speed = drop_number(drop_trim_right(record_text(r, 13, 5)));
    if (record_text(r, 18, 5) == "Local") speed = 0;
    // Speed 0 takes the port with it, so "Local" in the record ends as speed 0, port 0 and local
    // mode.
    if (speed == 0) port = 0;

    int graphics = 0;
    if (r[11] == 'Y') graphics = 2;
    // Tested after the 'Y', so on pcb15 this bit overrides it; other types never look at the bit.
    if (bbs_type == BbsType::pcb15 && (r[127] & 0x02) != 0) graphics = 4;

    f.user_first_name = upper_case(trim_name(first));
    f.user_last_name = upper_case(trim_name(last));
    f.com_port = static_cast<std::uint8_t>(port);
    f.baud_rate = speed;
    f.graphics_mode = static_cast<GraphicsMode>(graphics + 1);
    // Low byte first: 0x2C and 0x01 give 44 + 256 = 300 minutes.
    f.minutes_left = static_cast<std::int16_t>(r[109] | (r[110] << 8));
    f.security_level = 50;
    f.local_mode = f.baud_rate == 0 || f.com_port == 0;
    return {};
}
