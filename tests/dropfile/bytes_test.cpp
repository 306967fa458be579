// The readers over bytes: the same fields as the file step gives for the
// same file, what they cannot take as a value (the process goes on), and
// the buffered Ctrl-Z reader they and the text-line reader share.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "door/init.h"
#include "dropfile/dropfile.h"
#include "dropfile/field_check.h"
#include "host/host.h"
#include "services/text_reader.h"

using namespace corv_test;

namespace {

struct BytesCase {
    int bbs_type;
    const char* file;
    std::string bytes;
};

std::string record(char fill)
{
    std::string r(128, fill);
    r.replace(14, 10, "JOHN SMITH");
    r[10] = '9';
    r[57] = 'Y';
    return r + "more than the record";
}

// Each format with a file: the bytes read straight and the bytes read from
// the file print the same fields, so the fuzz targets feed what a start reads.
TEST(DropBytes, SameFieldsAsTheFile)
{
    const BytesCase cases[] = {
        {3, "DORINFO1.DEF", numbered_lines(12, {{4, "COM2"}, {5, "2400 BAUD"}, {7, "ann"}, {10, "1"}})},
        {7, "DORINFO1.DEF", numbered_lines(12, {{4, "COM1"}, {5, "LOCAL"}, {8, "lee"}, {11, "20"}}, "\n")},
        {4, "PCBOARD.SYS", record(' ')},
        {6, "PCBoard.Sys", record('\0')},
        {10, "PCBoard.Sys", record('1')},
        {5, "chain.txt", numbered_lines(23, {{2, "the wizard"}, {16, "3600.00"}, {22, "Some BBS"}})},
        {8, "info.bbs", numbered_lines(9, {{1, "bob jones"}, {2, "9600"}, {3, "2"}, {8, "TRUE"}})},
        {9, "callinfo.bbs", numbered_lines(31, {{1, "ann lee"}, {6, "COLOR"}, {28, "REMOTE"}, {29, "COM2"}})},
        {11, "DOOR.SYS", numbered_lines(20, {{1, "COM1:"}, {10, "john q"}, {19, "45"}, {20, "GR"}})},
        {12, "SFDOORS.DAT", numbered_lines(11, {{2, "sam"}, {5, "2400"}, {6, "1"}, {10, "TRUE"}})},
        {13, "JUMPER.DAT", numbered_lines(16, {{5, "ANN"}, {9, "1"}, {10, "2400"}, {16, "TRUE"}})},
        {14, "TRIBBS.SYS", numbered_lines(14, {{2, "bob"}, {6, "Y"}, {11, "3"}, {14, "19200"}})},
        {15, "DOOR32.SYS", numbered_lines(11, {{1, "2"}, {2, "5"}, {6, "ann lee"}, {10, "1"}, {11, "2"}})},
        {11, "DOOR.SYS", "COM2:\r\n\x1a" + numbered_lines(20, {{10, "after the end"}})},
    };
    for (const BytesCase& c : cases) {
        SCOPED_TRACE(c.file);
        ScratchDir dir;
        write_file(c.file, c.bytes);
        reset_door();
        host_set_args({});
        read_drop_file(door.bbs_type = static_cast<BbsType>(c.bbs_type), door_drop_fields());
        const auto from_file = printed_fields();
        reset_door();
        door.drop_file_dir = "nowhere/"; // the bytes reader must not look
        const DropError error = read_drop_bytes(door.bbs_type = static_cast<BbsType>(c.bbs_type), c.bytes,
                                                door_drop_fields());
        EXPECT_EQ(error.kind, DropErrorKind::none);
        door.drop_file_dir.clear();
        EXPECT_EQ(printed_fields(), from_file);
    }
}

// What a start cannot go on from comes back as a value, with the text the
// file step shows; nothing ends the process here.
TEST(DropBytes, ErrorsAreValues)
{
    const struct {
        int bbs_type;
        std::string bytes;
        DropErrorKind kind;
        std::string text;
    } cases[] = {
        {15, "1\r\nCOM1\r\n", DropErrorKind::bad_value,
         "DOOR32.SYS line 2: comm handle \"COM1\" is not a descriptor number"},
        {15, "2\r\n-2\r\n", DropErrorKind::bad_value,
         "DOOR32.SYS line 2: comm handle \"-2\" is not a descriptor number"},
        {15, "0\r\nCOM1\r\n", DropErrorKind::none, ""}, // a local call has no handle
        {4, std::string(127, ' '), DropErrorKind::short_record, ""},
        {6, "", DropErrorKind::short_record, ""},
        {10, std::string(128, ' '), DropErrorKind::none, ""},
        {11, "", DropErrorKind::none, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bbs_type);
        reset_door();
        const DropError error = read_drop_bytes(static_cast<BbsType>(c.bbs_type), c.bytes, door_drop_fields());
        EXPECT_EQ(error.kind, c.kind);
        EXPECT_EQ(error.text, c.text);
    }
}

// Every byte get() gives, then what the looks and skips see.
std::string all_bytes(TextReader& reader)
{
    std::string out;
    for (std::uint8_t c = 0; reader.get(c);) out.push_back(static_cast<char>(c));
    return out;
}

TEST(TextReader, StopsAtTheFirstCtrlZ)
{
    const struct {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"abc", "abc"}, {"ab\x1a" "cd", "ab"}, {"\x1a", ""}, {"", ""}, {std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        TextReader reader(c.bytes);
        EXPECT_EQ(all_bytes(reader), c.text) << c.bytes;
        std::uint8_t byte = 0;
        EXPECT_FALSE(reader.get(byte)); // and stays ended
        EXPECT_TRUE(reader.at_end());
    }
}

TEST(TextReader, LooksAheadAndSkipsWithinTheText)
{
    TextReader reader(std::string_view("abcdef\x1aXYZ"));
    std::uint8_t c = 0;
    ASSERT_TRUE(reader.get(c));
    EXPECT_EQ(c, 'a');
    EXPECT_EQ(reader.ahead(3), "bcd");
    EXPECT_EQ(reader.last_and_ahead(3), "abcd");
    EXPECT_EQ(reader.ahead(100), "bcdef"); // never up to the Ctrl-Z
    reader.skip(2);
    ASSERT_TRUE(reader.get(c));
    EXPECT_EQ(c, 'd');
    EXPECT_EQ(reader.last_and_ahead(100), "def");
    reader.skip(reader.ahead(100).size());
    EXPECT_FALSE(reader.get(c));
    EXPECT_EQ(reader.ahead(5), "");
}

// From a descriptor: a look shows only what one read brought, and the
// limit ends the text where the open's bound would.
TEST(TextReader, FromADescriptor)
{
    ScratchDir dir;
    const std::string big = std::string(5000, 'x') + "tail\x1a" "after";
    write_file("f", big);
    {
        const int fd = open("f", O_RDONLY);
        ASSERT_GE(fd, 0);
        TextReader reader(fd, 0);
        std::uint8_t c = 0;
        ASSERT_TRUE(reader.get(c));
        EXPECT_EQ(reader.ahead(10000).size(), 4095u);
        reader.skip(4095);
        ASSERT_TRUE(reader.get(c)); // the next read
        EXPECT_EQ(reader.last_and_ahead(2000), std::string(904, 'x') + "tail");
        EXPECT_EQ(all_bytes(reader), std::string(903, 'x') + "tail");
        EXPECT_EQ(reader.error(), 0);
        EXPECT_FALSE(reader.over_limit());
        close(fd);
    }
    {
        const int fd = open("f", O_RDONLY);
        TextReader reader(fd, 4096);
        EXPECT_EQ(all_bytes(reader).size(), 4096u);
        EXPECT_TRUE(reader.over_limit());
        close(fd);
    }
}

} // namespace
