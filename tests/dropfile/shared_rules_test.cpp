// The rules every drop-file reader shares: numbers, upper case, names, the
// COM-port text, the text-line reader and the name matching of the host.
#include <gtest/gtest.h>

#include <cerrno>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "dropfile/drop_text.h"
#include "dropfile/dropfile.h"
#include "dropfile/field_check.h"
#include "host/files.h"
#include "services/text_file.h"

using namespace corv_test;

namespace {

// A failed parse and a real zero look alike here: both give 0. Leading blanks are skipped, but one
// trailing blank spoils the whole text ("45 " gives 0). The sign goes before the $, so "-$10" is
// -16. Values past the 32-bit range give 0 in decimal and in hex instead of wrapping, hence
// "$80000000" is 0 and not INT32_MIN.
TEST(DropNumber, Forms)
{
    const struct {
        std::string text;
        std::int32_t value;
    } cases[] = {
        {" 45", 45}, {"45 ", 0}, {"4.5", 0}, {"-3", -3}, {"+7", 7}, {"$1F", 31}, {"$1f", 31},
        {"-$10", -16}, {"", 0}, {"   ", 0}, {"$", 0}, {"-", 0}, {"12a", 0}, {"0x10", 0}, {"$1G", 0},
        {"2147483647", 2147483647}, {"2147483648", 0}, {"-2147483648", INT32_MIN},
        {"-2147483649", 0}, {"$7FFFFFFF", 2147483647}, {"$80000000", 0}, {"99999999999999999999", 0},
        {std::string("1\0", 2), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(drop_number(c.text), c.value) << '"' << c.text << '"';
}

// The parser itself doesn't clamp to the field's width; the caller's cast drops the high bits. 258
// is 256 + 2 and leaves 2 in a byte, 66535 is 65536 + 999 and leaves 999 in a word.
TEST(DropNumber, NarrowFieldsKeepLowBits)
{
    EXPECT_EQ(static_cast<std::uint8_t>(drop_number("256")), 0);
    EXPECT_EQ(static_cast<std::uint8_t>(drop_number("258")), 2);
    EXPECT_EQ(static_cast<std::uint16_t>(drop_number("66535")), 999);
}

TEST(UpperCase, AsciiLettersOnly)
{
    EXPECT_EQ(upper_case("john q. smith-jr"), "JOHN Q. SMITH-JR");
    // The backquote and the brace are the direct neighbours of a and z in ASCII, so a range check
    // off by one at either end fails here.
    EXPECT_EQ(upper_case("`az{"), "`AZ{");
    EXPECT_EQ(upper_case("\x84\x94\xe1x"), "\x84\x94\xe1X"); // CP437 letters stay
}

struct NameCase {
    std::string text;
    // Characters taken from the front of the text before splitting; 0 takes the whole text.
    std::size_t limit;
    // When true, a NUL parts words as a blank does; when false it is an ordinary character and
    // stays inside the name.
    bool nul;
    std::string first;
    std::string last;
};

// The first word becomes the first name and all later words the last name, with runs of blanks
// between them shrunk to one. With limit 25, ten letters, a blank and K to X fill the 25 places,
// so Y and Z are lost; 25 letters in a row leave no room for a last name.
TEST(SplitName, WordsAndSeparators)
{
    const NameCase cases[] = {
        {"JOHN Q PUBLIC", 0, false, "JOHN", "Q PUBLIC"},
        {"  ANN LEE", 0, false, "ANN", "LEE"},
        {"john smith jr", 0, false, "john", "smith jr"},
        {"A  B   C  ", 0, false, "A", "B C"},
        {"SYSOP", 0, false, "SYSOP", ""},
        {"", 0, false, "", ""},
        {"     ", 0, false, "", ""},
        {std::string("JOHN\0SMITH\0\0", 12), 25, true, "JOHN", "SMITH"},
        {std::string("JOHN\0\0\0\0", 8), 25, true, "JOHN", ""},
        {std::string("JO\0HN X", 7), 0, false, std::string("JO\0HN", 5), "X"},
        // The limit applies before the words are taken.
        {"ABCDEFGHIJ KLMNOPQRSTUVWXYZ", 25, false, "ABCDEFGHIJ", "KLMNOPQRSTUVWX"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXY Z", 25, false, "ABCDEFGHIJKLMNOPQRSTUVWXY", ""},
    };
    for (const NameCase& c : cases) {
        Text first, last;
        split_name(c.text, c.limit, c.nul, first, last);
        EXPECT_EQ(first.str(), c.first) << c.text;
        EXPECT_EQ(last.str(), c.last) << c.text;
    }
}

// After COM a single digit counts, so "COM10" and "COM12" both give port 1, while a bare "12" is
// read as a whole number. Text without a usable number, and a negative one, gives 0.
TEST(DropComPort, FourthCharacterOrBareNumber)
{
    const struct {
        const char* text;
        int port;
    } cases[] = {
        {"COM1", 1}, {"COM0", 0}, {"COM10", 1}, {"COM12", 1}, {"COMX", 0}, {"COM1:", 1},
        {"1", 1}, {" 2 ", 2}, {"12", 12}, {"COM", 0}, {"CO", 0}, {"", 0}, {"  ", 0}, {"-1", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(drop_com_port(c.text), c.port) << '"' << c.text << '"';
}

// Asking for more lines than the file holds is allowed: each extra one comes back empty. The error
// check at the end tells those empty lines from a read that failed.
std::vector<std::string> read_all(const std::string& bytes, int lines)
{
    ScratchDir dir;
    write_file("f.txt", bytes);
    TextFile file;
    EXPECT_TRUE(text_file_open(file, "f.txt"));
    std::vector<std::string> out;
    for (int i = 0; i < lines; ++i) out.push_back(text_file_read_line(file).str());
    EXPECT_EQ(file.error, 0);
    return out;
}

// Each CR, LF or CR LF pair ends one line, so "a\r\r\nb" has an empty line between a and b. In the
// last case 4095 characters and the CR fill 4096 bytes; were the LF after them not joined to that
// CR, an empty line would show before "b".
TEST(TextFileLines, LineEnds)
{
    using V = std::vector<std::string>;
    const struct {
        const char* name;
        std::string bytes;
        V lines;
    } cases[] = {
        {"CR LF", "a\r\nb\r\n", V {"a", "b", ""}},
        {"LF alone", "a\nb\n", V {"a", "b", ""}},
        {"CR alone", "a\rb\r", V {"a", "b", ""}},
        {"CR CR LF", "a\r\r\nb", V {"a", "", "b"}},
        {"LF CR", "a\n\rb", V {"a", "", "b"}},
        {"no end at the end", "a\r\nb", V {"a", "b", ""}},
        {"Ctrl-Z ends the text", "a\r\nb\x1a\r\nc\r\n", V {"a", "b", "", ""}},
        {"empty file", "", V {"", ""}},
        {"NUL is a character", std::string("a\0b\r\n", 5), V {std::string("a\0b", 3), ""}},
        {"long line cut, rest skipped", std::string(300, 'x') + "\r\nb", V {std::string(255, 'x'), "b"}},
        // CR at the end of one buffer, its LF at the start of the next.
        {"CR LF across the buffer", std::string(4095, 'y') + "\r\nb", V {std::string(255, 'y'), "b", ""}},
    };
    for (const auto& c : cases) EXPECT_EQ(read_all(c.bytes, static_cast<int>(c.lines.size())), c.lines) << c.name;
}

TEST(TextFileLines, LineAsLongAsTheBound)
{
    // The seven bytes of "\nafter\n" bring the file to exactly the bound, which must still open.
    const std::string big(static_cast<std::size_t>(start_file_max_bytes) - 7, 'z');
    EXPECT_EQ(read_all(big + "\nafter\n", 2), (std::vector<std::string> {std::string(255, 'z'), "after"}));
}

TEST(TextFileRead, GrownPastTheBoundWhileOpen)
{
    ScratchDir dir;
    // Exactly at the bound, so the open succeeds and the later growth is left for the reads to
    // notice.
    write_file("f.txt", std::string(static_cast<std::size_t>(start_file_max_bytes), '\n'));
    TextFile file;
    ASSERT_TRUE(text_file_open(file, "f.txt"));
    std::ofstream("f.txt", std::ios::binary | std::ios::app) << "more\n";
    while (!file.at_end) text_file_read_line(file);
    // Running past the bound is reported as a refusal, not as a read error, so error stays 0.
    EXPECT_EQ(file.refusal, HostRefusal::too_large);
    EXPECT_EQ(file.error, 0);
}

// One TextFile goes through all the attempts, so each open must also replace what the one before
// left in refusal. System failures are told by errno, the host's own refusals by the refusal
// field.
TEST(TextFileOpen, DirectoryMissingAndRefused)
{
    ScratchDir dir;
    std::filesystem::create_directory("DOOR.SYS");
    TextFile file;
    EXPECT_FALSE(text_file_open(file, "DOOR.SYS"));
    EXPECT_EQ(errno, EISDIR);
    EXPECT_EQ(file.refusal, HostRefusal::none);
    EXPECT_FALSE(text_file_open(file, "nothing.here"));
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(text_file_read_line(file), "");
    // Opening a FIFO for reading normally blocks until a writer comes; none does here, so an open
    // that waited would hang the test.
    ASSERT_EQ(mkfifo("fifo", 0644), 0);
    EXPECT_FALSE(text_file_open(file, "fifo"));
    EXPECT_EQ(file.refusal, HostRefusal::not_regular);
    write_file("big", "");
    // Sets the size without writing the data: one byte over the bound is enough to be refused.
    std::filesystem::resize_file("big", static_cast<std::uintmax_t>(start_file_max_bytes) + 1);
    EXPECT_FALSE(text_file_open(file, "big"));
    EXPECT_EQ(file.refusal, HostRefusal::too_large);
    write_file("small", "x\n");
    EXPECT_TRUE(text_file_open(file, "small"));
    // The too_large of the attempt before must be gone after a good open.
    EXPECT_EQ(file.refusal, HostRefusal::none);
}

// The open succeeds and the first read fails, so the failure can show up in error alone, as the
// line is just empty. at_end must be set too, or a loop reading until the end would never stop.
TEST(TextFileRead, ErrorAfterOpenIsKept)
{
    TextFile file;
    ASSERT_TRUE(text_file_open(file, "/proc/self/mem")); // offset 0 is never mapped
    EXPECT_EQ(text_file_read_line(file), "");
    EXPECT_EQ(file.error, EIO);
    EXPECT_TRUE(file.at_end);
}

TEST(ResolveName, CaseInsensitiveLastComponent)
{
    ScratchDir dir;
    write_file("door.sys", "x");
    write_file("Sub/PCBoard.Sys", "x");
    // Two names that differ in case alone: this needs a file system that tells them apart.
    write_file("EXACT.def", "x");
    write_file("exact.DEF", "x");
    EXPECT_EQ(host_resolve_name("DOOR.SYS"), "door.sys");
    EXPECT_EQ(host_resolve_name("Sub/PCBOARD.SYS"), "Sub/PCBoard.Sys");
    EXPECT_EQ(host_resolve_name(dir.path() + "/Sub/pcboard.sys"), dir.path() + "/Sub/PCBoard.Sys");
    EXPECT_EQ(host_resolve_name("EXACT.def"), "EXACT.def"); // an exact name wins
    EXPECT_EQ(host_resolve_name("sub/PCBoard.Sys"), "sub/PCBoard.Sys"); // directory part as given
    // With no match the name comes back as asked, so a caller can still use it in a message or to
    // create the file.
    EXPECT_EQ(host_resolve_name("MISSING.SYS"), "MISSING.SYS");
    // This check ignores case as well: the file on disk is door.sys.
    EXPECT_TRUE(host_is_regular_file("Door.Sys"));
    EXPECT_FALSE(host_is_regular_file("Sub"));
}

} // namespace
