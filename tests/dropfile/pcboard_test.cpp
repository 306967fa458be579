// The PCBoard record files: MBF time values, the PCB12 minutes, and both
// record layouts.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "dropfile/dropfile.h"
#include "dropfile/field_check.h"

using namespace corv_test;

namespace {

using Record = std::array<std::uint8_t, 128>;

// A whole number as an MBF single.
std::array<std::uint8_t, 4> mbf(long value)
{
    // Zero needs its own case: the loop below would leave k at 0, and the result 00 00 00 81 means
    // 1.0. An exponent byte of 0 is what makes an MBF value zero.
    if (value == 0) return {0, 0, 0, 0};
    const bool negative = value < 0;
    const unsigned long v = static_cast<unsigned long>(negative ? -value : value);
    int k = 0;
    while ((v >> (k + 1)) != 0) ++k;
    // k is the position of the highest set bit, and the shift moves that bit to position 23.
    // Masking with 0x7F then drops it, because MBF implies the leading one and keeps the sign in
    // its place. For 3600, k is 11 and m is 0xE10000, so the bytes are 00 00 61 and the exponent
    // is 11 + 129 = 0x8C.
    const unsigned long m = v << (23 - k); // values below 2^24 only
    return {static_cast<std::uint8_t>(m & 0xFF), static_cast<std::uint8_t>((m >> 8) & 0xFF),
            static_cast<std::uint8_t>(((m >> 16) & 0x7F) | (negative ? 0x80 : 0)),
            static_cast<std::uint8_t>(k + 129)};
}

TEST(MbfWhole, Values)
{
    // The mantissa comes low byte first and the exponent byte last. In the last row 0x7F with the
    // implied one gives 0xFF0000 = 16711680, scaled by 2^(255 - 129 - 23) = 2^103. The results are
    // whole numbers a double holds exactly, so plain equality is enough.
    const struct {
        std::array<std::uint8_t, 4> bytes;
        double whole;
    } cases[] = {
        {{0x00, 0x00, 0x00, 0x81}, 1.0},   // 1.0
        {{0x00, 0x00, 0x80, 0x81}, -1.0},  // sign bit
        {{0x00, 0x00, 0x40, 0x81}, 1.0},   // 1.5, cut
        {{0x00, 0x00, 0xC0, 0x81}, -1.0},  // -1.5, cut toward zero
        {{0x00, 0x00, 0x00, 0x80}, 0.0},   // 0.5
        {{0x12, 0x34, 0x56, 0x00}, 0.0},   // exponent 0 is zero whatever else
        {{0x00, 0x00, 0x61, 0x8C}, 3600.0},
        {{0x00, 0x00, 0x7F, 0xFF}, std::ldexp(16711680.0, 103)}, // the largest exponent stays finite
    };
    for (const auto& c : cases) EXPECT_EQ(mbf_whole(c.bytes.data()), c.whole);
    // Ties the encoder to the same bytes as the 3600 row, since the minutes tests below build
    // their input with it.
    EXPECT_EQ(mbf(3600), (std::array<std::uint8_t, 4> {0x00, 0x00, 0x61, 0x8C}));
}

// A record with only the three times set, in seconds: logon at 72, time allowed at 76, time now at
// 80.
Record times(long a, long b, long c)
{
    Record r {};
    const auto ea = mbf(a), eb = mbf(b), ec = mbf(c);
    std::copy(ea.begin(), ea.end(), r.begin() + 72);
    std::copy(eb.begin(), eb.end(), r.begin() + 76);
    std::copy(ec.begin(), ec.end(), r.begin() + 80);
    return r;
}

TEST(Pcb12Minutes, FromTheThreeTimes)
{
    // The result is (logon + allowed - now) / 60, rounded and held within 0 to 255. Past midnight,
    // 86100 + 3600 - 240 = 89460 is more than a day, so 86400 comes off and 3060 seconds give 51
    // minutes. Half a minute giving 1 rules out rounding to even.
    const struct {
        const char* name;
        long logon, allowed, now;
        int minutes;
    } cases[] = {
        {"half an hour left", 36000, 3600, 37800, 30},
        {"capped at 255", 0, 30000, 0, 255},
        {"past midnight", 86100, 3600, 240, 51},
        {"overdrawn gives 0", 0, 60, 3600, 0},
        {"half a minute rounds up", 0, 30, 0, 1},
        {"90 seconds rounds up", 0, 90, 0, 2},
        {"29 seconds rounds down", 0, 29, 0, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(pcb12_minutes_left(times(c.logon, c.allowed, c.now)), c.minutes) << c.name;
}

// Overwrites text.size() bytes and leaves the rest alone. The caller keeps offset plus length
// within the 128 bytes.
void put(Record& r, std::size_t offset, std::string_view text)
{
    std::copy(text.begin(), text.end(), r.begin() + static_cast<long>(offset));
}

std::string bytes_of(const Record& r) { return std::string(reinterpret_cast<const char*>(r.data()), r.size()); }

void read_record(int bbs_type, const char* file, const Record& r)
{
    // The extra text makes the file longer than one record, so a reader that took its length from
    // the file would show up here.
    write_file(file, bytes_of(r) + "trailing bytes are not read");
    // The assignment stores the kind in the door state and passes the same value on. Call this
    // after reset_door, which would wipe it, and inside a ScratchDir, because the file name is
    // relative.
    read_drop_file(door.bbs_type = static_cast<BbsType>(bbs_type), door_drop_fields());
}

Record pcb12(std::string_view speed, std::string_view name, char graphics)
{
    // Logon 0, 3600 seconds allowed and now 0 leave the 60 minutes that a test below expects.
    Record r = times(0, 3600, 0);
    put(r, 10, speed);
    // The name field is blanked first because the rest of the record is NUL; a shorter name then
    // ends in blanks.
    put(r, 14, std::string(25, ' '));
    put(r, 14, name);
    r[57] = static_cast<std::uint8_t>(graphics);
    return r;
}

TEST(Pcb12, Speeds)
{
    // Two characters stand for the speed. Pairs without a speed of their own, such as 14 and 38,
    // give 300, and so does Lo, which alone makes the call local.
    const struct {
        const char* chars;
        int baud;
        int local;
    } cases[] = {
        {"96", 9600, 0}, {"14", 300, 0}, {"Lo", 300, 1}, {"12", 1200, 0}, {"24", 2400, 0},
        {"48", 4800, 0}, {"19", 19200, 0}, {"38", 300, 0},
    };
    // Each row gets its own directory and a reset door, so no field survives from the row before.
    for (const auto& c : cases) {
        ScratchDir dir;
        reset_door();
        read_record(4, "PCBOARD.SYS", pcb12(c.chars, "JOHN SMITH", 'Y'));
        EXPECT_EQ(door.baud_rate, c.baud) << c.chars;
        EXPECT_EQ(door.local_mode, c.local != 0) << c.chars;
    }
}

TEST(Pcb12, NamesGraphicsMinutes)
{
    ScratchDir dir;
    reset_door();
    // Port and security start at values the record does not supply. The expected output shows the
    // port kept at 3 and the security level cleared to 0.
    door.com_port = 3;
    door.security_level = 9;
    read_record(4, "PCBOARD.SYS", pcb12("96", "john q smith", '0'));
    expect_fields("user_first_name=JOHN\nuser_last_name=Q SMITH\ngraphics_mode=1\nminutes_left=60\n"
                  "security_level=0\ncom_port=3\nlocal_mode=0");
}

TEST(Pcb12, NulPaddedNameInAnyCaseFile)
{
    ScratchDir dir;
    reset_door();
    Record r = pcb12("24", "", 'Y');
    // The explicit length 10 keeps the six NULs, which a plain literal would lose. They must count
    // as padding, otherwise they would end up in the first name.
    put(r, 14, std::string("JOHN\0\0\0\0\0\0", 10));
    read_record(4, "pcboard.sys", r);
    expect_fields("user_first_name=JOHN\nuser_last_name=\ngraphics_mode=3\nansi_enabled=1\nbaud_rate=2400");
}

Record pcb14(std::string_view speed, std::string_view connect, char port, char graphics)
{
    Record r {};
    // This layout is padded with blanks, so a field left unset reads as blank and not as NUL.
    std::fill(r.begin(), r.end(), ' ');
    r[11] = static_cast<std::uint8_t>(graphics);
    put(r, 13, speed);
    put(r, 18, connect);
    put(r, 25, "JOHN");
    put(r, 84, "JOHN Q PUBLIC");
    // Minutes are two bytes, low byte first: 45 + 0 * 256.
    r[109] = 45;
    r[110] = 0;
    r[125] = static_cast<std::uint8_t>(port);
    r[127] = 0;
    return r;
}

struct Pcb14Case {
    const char* name;
    int bbs_type;
    Record record;
    std::string expected;
};

TEST(PcbSys, Records)
{
    // Graphics is N, so only the flag byte can raise the mode. Kind 6 honours it and gives 5, kind
    // 10 gives 1.
    Record flagged = pcb14("9600 ", "9600 ", '2', 'N');
    flagged[127] = 0x02;
    Record sysop = pcb14("2400 ", "2400 ", '1', 'Y');
    // The trailing blanks wipe out the longer JOHN Q PUBLIC that pcb14 put there.
    put(sysop, 84, "SYSOP                    ");
    put(sysop, 25, std::string(15, ' '));
    Record padded = pcb14("2400 ", "2400 ", '1', 'Y');
    // NULs and blanks surround the names on both sides, and the full name has a doubled blank
    // inside. The lengths are explicit so that the NULs reach the record.
    put(padded, 25, std::string("\0\0ann\0\0\0  ", 10));
    put(padded, 84, std::string(" ann  de la mer\0\0\0", 18));
    Record overdrawn = pcb14("2400 ", "2400 ", '1', 'Y');
    // FF FF is 65535 unsigned but -1 as a signed 16-bit value. The negative result is kept, unlike
    // the PCB12 minutes, which stop at 0.
    overdrawn[109] = 0xFF;
    overdrawn[110] = 0xFF;

    // Three things make a call local here: a connect text of exactly "Local", a port that is not a
    // digit, and a speed that is not a number. The bad port leaves the speed at 2400, while the
    // bad speed also clears the port.
    const Pcb14Case cases[] = {
        {"remote ANSI caller", 10, pcb14("2400 ", "2400 ", '1', 'Y'),
         "com_port=1\nbaud_rate=2400\nlocal_mode=0\ngraphics_mode=3\nminutes_left=45\nsecurity_level=50\n"
         "user_first_name=JOHN\nuser_last_name=Q PUBLIC"},
        {"Local connect", 10, pcb14("2400 ", "Local", '1', 'Y'), "baud_rate=0\ncom_port=0\nlocal_mode=1"},
        {"LOCAL in capitals is remote", 10, pcb14("2400 ", "LOCAL", '1', 'Y'), "baud_rate=2400\nlocal_mode=0"},
        {"one-word name is its own last name", 10, sysop, "user_last_name=SYSOP\nuser_first_name= "},
        {"padding trimmed", 10, padded, "user_first_name=ANN\nuser_last_name=DE LA MER"},
        {"7 is plain text", 10, pcb14("2400 ", "2400 ", '1', '7'), "graphics_mode=1"},
        {"other graphics character", 10, pcb14("2400 ", "2400 ", '1', 'X'), "graphics_mode=1"},
        {"PCB15 flag", 6, flagged, "graphics_mode=5\nansi_enabled=1\ncom_port=2\nbaud_rate=9600"},
        {"PCB14 ignores the flag", 10, flagged, "graphics_mode=1\nansi_enabled=0"},
        {"port not a digit", 10, pcb14("2400 ", "2400 ", 'A', 'Y'), "com_port=0\nlocal_mode=1\nbaud_rate=2400"},
        {"speed not a number", 10, pcb14("24k0 ", "2400 ", '1', 'Y'), "baud_rate=0\ncom_port=0\nlocal_mode=1"},
        {"minutes are signed", 10, overdrawn, "minutes_left=-1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        reset_door();
        // The mixed-case file name makes every row depend on the case-insensitive lookup too.
        read_record(c.bbs_type, "PCBoard.Sys", c.record);
        expect_fields(c.expected);
    }
}

TEST(PcbSys, ReadOnlyFileIsRead)
{
    ScratchDir dir;
    reset_door();
    write_file("PCBOARD.SYS", bytes_of(pcb14("2400 ", "2400 ", '1', 'Y')));
    // The mode is changed after the file is written, since writing needs the permission this
    // removes. A reader that asked for write access would then be refused.
    std::filesystem::permissions("PCBOARD.SYS", std::filesystem::perms::owner_read);
    read_drop_file(BbsType::pcb14, door_drop_fields());
    EXPECT_EQ(door.baud_rate, 2400);
}

} // namespace
