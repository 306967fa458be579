// The trace file: the hex lines' layout, how the file is opened (mode 0600,
// appended, links and non-files refused), the cut after 1 MiB of bytes, and
// telnet's negotiation as the filter meets it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ostream>
#include <string>

#include "host/telnet_line.h"
#include "host/trace.h"
#include "rig/temp_dir.h"

namespace {

using namespace std::string_literals;

// One call of the hex formatter. bytes is a std::string, not a char pointer, so a case can hold
// zero bytes and its size() is what gets passed.
struct HexCase {
    const char* name;
    std::string bytes;
    std::string lines;
};
void PrintTo(const HexCase& c, std::ostream* os) { *os << c.name; }

const std::string blank_bytes(3, ' ');

// A line has sixteen cells of three characters ("5a "), then one space and the text between bars.
// A short line is padded by its empty cells: one byte leaves 15 * 3 = 45 spaces, seven bytes leave
// 27. The s suffix keeps the bytes after an embedded zero; a plain literal would end there.
const HexCase hex_cases[] = {
    {"OneKey", "Z", "> 5a " + std::string(15 * 3, ' ') + " |Z|\n"},
    {"ControlsAndHighBytesAsDots", "\x1B[D\r\0\xFF\xCD"s,
     "> 1b 5b 44 0d 00 ff cd " + std::string(9 * 3, ' ') + " |.[D....|\n"},
    {"SixteenToALine", "0123456789abcdefg",
     "> 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 66  |0123456789abcdef|\n"
     "> 67 " + std::string(15 * 3, ' ') + " |g|\n"},
    {"Nothing", "", ""},
};

class HexLines : public ::testing::TestWithParam<HexCase> {};

TEST_P(HexLines, HexThenText)
{
    const HexCase& c = GetParam();
    EXPECT_EQ(host_trace_hex_lines("> ", reinterpret_cast<const std::uint8_t*>(c.bytes.data()), c.bytes.size()),
              c.lines);
}

INSTANTIATE_TEST_SUITE_P(Bytes, HexLines, ::testing::ValuesIn(hex_cases),
                         [](const auto& info) { return std::string(info.param.name); });

// The trace is one state for the whole process, so TearDown closes it even when an assertion
// leaves a test early; otherwise the next test would begin with it open. path is built from dir
// and has to stay declared after it.
class TraceFile : public ::testing::Test {
protected:
    rig::TempDir dir;
    std::string path = dir.path("trace.log");
    void TearDown() override { host_trace_close(); }
    // Permission bits only, the file type masked off; 0 when the file is not there. It uses stat,
    // so a link would report its target's mode.
    static mode_t mode_of(const std::string& p)
    {
        struct stat st {};
        return stat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
};

TEST_F(TraceFile, MadeNewWithMode0600WhateverTheUmask)
{
    // With a umask of 0 nothing is taken off the mode the open asks for, so 0600 has to come from
    // the open itself. The old umask is put back before the first assertion, which could leave the
    // test.
    const mode_t old = umask(0);
    const std::string why = host_trace_open(path);
    umask(old);
    ASSERT_EQ(why, "");
    EXPECT_TRUE(host_trace_on());
    EXPECT_EQ(mode_of(path), 0600u);
    host_trace("call", "start");
    host_trace_close();
    const std::string text = dir.read("trace.log");
    EXPECT_NE(text.find(" trace    trace begins "), std::string::npos) << text;
    EXPECT_NE(text.find(" call     start\n"), std::string::npos) << text;
}

TEST_F(TraceFile, AnExistingFileIsAppendedToAndMade0600)
{
    dir.write("trace.log", "an earlier call\n");
    // Starts wider than 0600, so the last check shows that opening an existing file narrows it.
    chmod(path.c_str(), 0644);
    ASSERT_EQ(host_trace_open(path), "");
    host_trace("call", "this one");
    host_trace_close();
    const std::string text = dir.read("trace.log");
    // rfind from position 0 can match only at the start: the earlier text must still come first.
    EXPECT_EQ(text.rfind("an earlier call\n", 0), 0u) << text;
    EXPECT_NE(text.find(" call     this one\n"), std::string::npos) << text;
    EXPECT_EQ(mode_of(path), 0600u);
}

TEST_F(TraceFile, LinksAndNonFilesAreRefused)
{
    dir.write("target", "kept\n");
    ASSERT_EQ(symlink(dir.path("target").c_str(), path.c_str()), 0);
    EXPECT_EQ(host_trace_open(path), "it is a symbolic link");
    EXPECT_FALSE(host_trace_on());
    // An event after a refused open must go nowhere; the link's target is read next to show it.
    host_trace("call", "nothing");
    EXPECT_EQ(dir.read("target"), "kept\n");

    const std::string fifo = dir.path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_EQ(host_trace_open(fifo), "it is not a regular file") << "and the open did not wait for a reader";
    // The folder itself is the other kind of non-file tried here.
    EXPECT_EQ(host_trace_open(dir.path()), "it is not a regular file");
    EXPECT_FALSE(host_trace_on());
}

// Bytes stop at 1 MiB in all, in and out together, cut inside a move; one
// note says so; events are still written after it.
TEST_F(TraceFile, BytesCutAfterOneMibWithANote)
{
    ASSERT_EQ(host_trace_open(path), "");
    const std::string chunk(4096, 'x');
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(chunk.data());
    // Fills the trace to 8 bytes short of the limit: 255 chunks of 4096, then one cut to 4088.
    // That makes 255 * 256 lines and 256 more, the last of them with 8 bytes, so 65536 lines.
    for (std::size_t sent = 0; sent < host_trace_byte_limit - 8; sent += chunk.size())
        host_trace_bytes(TraceDirection::out, bytes, std::min(chunk.size(), host_trace_byte_limit - 8 - sent));
    const std::uint8_t twenty[20] = {};
    // The first twenty bytes cross the limit: 8 are traced and 12 dropped. The second twenty find
    // nothing left, and must not bring a second note.
    host_trace_bytes(TraceDirection::in, twenty, sizeof twenty);
    host_trace_bytes(TraceDirection::in, twenty, sizeof twenty);
    host_trace("call", "end hang-up");
    host_trace_close();

    const std::string text = dir.read("trace.log");
    std::size_t out_lines = 0, in_lines = 0, notes = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        out_lines += line.find(" out      ") != std::string::npos;
        in_lines += line.find(" in       ") != std::string::npos;
        notes += line.find(" bytes    the line's bytes are no longer traced") != std::string::npos;
        at = end + 1;
    }
    // Each move's last line may be short: 4096 bytes make 256 lines.
    EXPECT_EQ(out_lines, (host_trace_byte_limit - 8 + 15) / 16);
    EXPECT_EQ(in_lines, 1u) << "the last 8 bytes of the limit, then nothing";
    EXPECT_NE(text.find(" in       00 00 00 00 00 00 00 00 " + std::string(8 * 3, ' ') + " |........|\n"),
              std::string::npos);
    EXPECT_EQ(notes, 1u);
    EXPECT_NE(text.find(" call     end hang-up\n"), std::string::npos);
}

// What the caller's client negotiates is in the trace, with the options'
// names; a subnegotiation dropped is named too.
TEST_F(TraceFile, TelnetNegotiationIsTraced)
{
    ASSERT_EQ(host_trace_open(path), "");
    std::string to_peer, data;
    // Started after the trace is open, since the door's own offers are among the lines looked for
    // below.
    telnet_line_start(to_peer);
    // Two option commands, a subnegotiation and then plain text: only "hi" may come out as data.
    // The s suffix matters here too, as the string has zero bytes inside.
    const std::string from_caller = "\xFF\xFB\x1F\xFF\xFD\x00\xFF\xFA\x18\x00xterm\xFF\xF0hi"s;
    telnet_line_receive(reinterpret_cast<const std::uint8_t*>(from_caller.data()), from_caller.size(), data, to_peer);
    telnet_line_stop();
    host_trace_close();
    EXPECT_EQ(data, "hi");
    const std::string text = dir.read("trace.log");
    EXPECT_NE(text.find(" telnet   door offers WILL BINARY"), std::string::npos) << text;
    EXPECT_NE(text.find(" telnet   caller WILL NAWS\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" telnet   caller DO BINARY\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" telnet   caller's subnegotiation of TTYPE dropped\n"), std::string::npos) << text;
}

} // namespace
