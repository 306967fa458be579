// Display files over the real caller's line (the FOSSIL back end on a
// socket), where the characters between two key looks go out in one run:
// the caller and the console must get exactly what a key check and
// door_write_char for every character give, and keys still stop the text.
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "comm/comm.h"
#include "console/ansi_local.h"
#include "door_fixture.h"
#include "host/connection.h"
#include "rig/art.h"

namespace {

// What the console shows, with the cursor.
std::string screen()
{
    return console_dump_text() + console_dump_attrs() + std::to_string(console_where_x()) + "," +
           std::to_string(console_where_y());
}

class DisplayOverLine : public DoorTest {
protected:
    int caller = -1;

    void SetUp() override
    {
        DoorTest::SetUp();
        door.status_line_on = false;
        door.graphics_mode = GraphicsMode::ansi;
    }
    void TearDown() override
    {
        use_seam();
        if (!text_path.empty()) unlink(text_path.c_str());
        DoorTest::TearDown();
    }

    // A display file of this test's own (tests run side by side); its path
    // is text_path.
    std::string text_path;
    void write_own_file(const std::string& bytes)
    {
        char tmpl[] = "/tmp/corv_display_over_line_XXXXXX.txt";
        int fd = mkstemps(tmpl, 4);
        if (fd >= 0) close(fd);
        text_path = tmpl;
        std::ofstream(text_path, std::ios::binary) << bytes;
    }
    // A plain text of numbered lines in the test's own file.
    std::string numbered_lines()
    {
        std::string text;
        for (int i = 0; i < 12000; ++i) text += "line " + std::to_string(i) + "\r\n";
        write_own_file(text);
        return text;
    }

    void use_socket()
    {
        line.close();
        int sv[2];
        ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, sv), 0);
        caller = sv[0];
        comm_init();
        comm_use_fossil();
        comm_set_line_options({}, false, sv[1]);
        comm_open(1);
        ASSERT_TRUE(comm_layer().comm_open_ok);
    }
    void use_seam()
    {
        if (caller < 0) return;
        comm_close(1);
        comm_set_line_options({}, false, -1);
        host_connection_configure({});
        close(caller);
        caller = -1;
        line.open();
    }

    // Everything the door has handed to the line, read off the caller's side.
    std::string caller_got()
    {
        comm_flush_output();
        std::string got;
        char buf[65536];
        for (;;) {
            ssize_t n = recv(caller, buf, sizeof buf, MSG_DONTWAIT);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }

    static void fresh_console()
    {
        console_reset();
        console_window(1, 1, 80, 24);
        ansi_local_power_on(); // a saved cursor position must not carry over
    }

    // The reference: the text up to its first Ctrl-Z, a key check and
    // door_write_char for every character, then the normal colour, as a
    // display file ends.
    static void show_by_character(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const bool saved_local_ansi = door.local_ansi;
        door.local_ansi = true;
        for (char c : bytes) {
            if (c == 0x1A) break;
            ASSERT_FALSE(door_key_check()) << "nobody typed";
            door_write_char(static_cast<std::uint8_t>(c));
        }
        door.local_ansi = saved_local_ansi;
        door_set_fore(door.normal_fore);
    }

    // The file shown character by character on the fixture's line, then by
    // the display over the socket.
    void compare(const std::string& path, const std::string& what)
    {
        fresh_console();
        show_by_character(path);
        const std::string by_character = line.sent();
        const std::string by_character_screen = screen();
        line.sent().clear();

        use_socket();
        fresh_console();
        door_display_file(Text(path));
        EXPECT_TRUE(caller_got() == by_character) << what << ": the caller's bytes differ";
        EXPECT_EQ(screen(), by_character_screen) << what;
        use_seam();
    }
};

TEST_F(DisplayOverLine, EveryCorpusFileGivesTheSameBytesAndScreen)
{
    RIG_REQUIRE_CORPUS();
    for (const std::string& name : rig::corpus_files()) compare(rig::corpus_dir() + "/" + name, name);
}

// The door's modes, each on made-up art, and on a real piece as well when
// the corpus is here.
struct ModeCase {
    const char* name;
    bool screen_off;
    bool local_call;
    const char* real_art; // in the corpus, or nullptr
};

const ModeCase mode_cases[] = {
    {"Remote", false, false, nullptr}, // the real art: EveryCorpusFile
    {"ScreenOffMovesTheCursorAsCharacterByCharacter", true, false, "x84-tetris.ans"},
    {"LocalCallGivesTheSameScreen", false, true, "icy-NAUWH-VN.ANS"},
};

void PrintTo(const ModeCase& m, std::ostream* os) { *os << m.name; }

class DisplayOverLineMode : public DisplayOverLine, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(DisplayOverLineMode, GivesTheSameBytesAndScreen)
{
    const ModeCase& m = GetParam();
    door.local_screen_off = m.screen_off;
    door.local_mode = m.local_call;
    write_own_file(rig::generated_art(4096));
    compare(text_path, "made-up art");
    if (m.real_art && rig::folder_exists(rig::corpus_dir())) {
        const std::string path = rig::corpus_dir() + "/" + m.real_art;
        ASSERT_TRUE(std::ifstream(path).good()) << "missing from the corpus: " << path;
        compare(path, m.real_art);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, DisplayOverLineMode, ::testing::ValuesIn(mode_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DisplayOverLine, CallersCtrlKStopsTheTextPartWay)
{
    const std::string text = numbered_lines();
    use_socket();
    ASSERT_EQ(write(caller, "\x0b", 1), 1); // read by the line's next service

    door_display_file(Text(text_path));

    const std::string got = caller_got();
    ASSERT_GE(got.size(), 2u);
    EXPECT_EQ(got.substr(got.size() - 2), "\r\n") << "an empty line follows the abort";
    const std::string shown = got.substr(0, got.size() - 2);
    // The key waits in the socket; the line's first service reads it. That
    // service comes when the connection's buffer is full, and hands the
    // buffer on; the look before the next character finds the key. So the
    // caller gets one buffer of the text at most.
    EXPECT_LE(shown.size(), host_stream_out_capacity) << "the key stopped the text";
    EXPECT_EQ(text.compare(0, shown.size(), shown), 0) << "what went out is the file's start";
}

TEST_F(DisplayOverLine, CallersCtrlSAndAKeyPauseAndResume)
{
    const std::string text = numbered_lines();
    use_socket();
    ASSERT_EQ(write(caller, "\x13" "a", 2), 2);

    door_display_file(Text(text_path));

    const std::string got = caller_got();
    EXPECT_EQ(got.compare(0, text.size(), text), 0) << "the whole text";
    EXPECT_LE(got.size(), text.size() + 8) << "and at most the normal colour after it";
}

} // namespace
