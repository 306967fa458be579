// The renderer and the keyboard on a real terminal: a child process draws a
// small console on a pty through its terminfo entry, and libvterm plays the
// sysop's terminal on the other side, so the test sees what the sysop would see.
#include <gtest/gtest.h>

#include <vterm.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include "console/console.h"
#include "host/cp437.h"
#include "host/host.h"
#include "host/terminal.h"
#include "terminfo_probe.h"

namespace {

constexpr int deadline_ms = 5000;

std::int64_t now_ms()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

// The door's side: a console with colours, CP437 glyphs and a key echo.
[[noreturn]] void child_main(const char* term, int slave)
{
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    if (slave > STDERR_FILENO) close(slave);
    setenv("TERM", term, 1);
    unsetenv("CORVCHAT_SCREEN_DUMP");
    char name[] = "terminal_pty_child";
    char* argv[] = {name, nullptr};
    host_init(1, argv);
    console_init();
    console_attach_terminal(false);

    // Blue everywhere first: the terminal's bottom-right cell is drawn too.
    console_text_background(1);
    console_clear_window();
    console_text_color(14);
    console_write("\xDA\xC4\x01 yellow on blue");
    console_goto_xy(1, 2);
    console_text_color(12 + 16);
    console_text_background(0);
    console_write("blink");
    console_text_color(7);
    console_goto_xy(70, 20);
    console_write("far right>");
    console_goto_xy(1, 10);
    console_write("keys:");
    for (;;) {
        std::uint8_t k = console_read_key();
        char buf[8];
        std::snprintf(buf, sizeof buf, " %02X", k);
        console_write(buf);
        if (k == 'h') console_cursor_visible(false);
        if (k == 'g') console_write("\a");
        if (k == 'q') host_exit(0);
    }
}

// The door's side for a terminal that stops reading: frames far bigger
// than a pty holds (every cell in a colour of its own), one after another,
// then the newest: dots in grey with "newest" at the top. A byte on
// report says it got past them all; then it waits, serving the terminal.
[[noreturn]] void child_frames(int slave, int report)
{
    setsid();
    ioctl(slave, TIOCSCTTY, 0);
    dup2(slave, STDIN_FILENO);
    dup2(slave, STDOUT_FILENO);
    if (slave > STDERR_FILENO) close(slave);
    setenv("TERM", "xterm-256color", 1);
    char name[] = "terminal_pty_child";
    char* argv[] = {name, nullptr};
    host_init(1, argv);
    host_term_open(false);
    static HostScreen screen;
    for (int frame = 0; frame < 40; ++frame) {
        for (int r = 0; r < HOST_ROWS; ++r)
            for (int c = 0; c < HOST_COLS; ++c)
                screen[r][c] = HostCell {static_cast<std::uint8_t>(0xB0 + (frame + c) % 3),
                                         static_cast<std::uint8_t>((frame + r * HOST_COLS + c) % 0x80)};
        host_term_render(screen, 0, 0, true);
    }
    for (auto& row : screen)
        for (auto& cell : row) cell = HostCell {'.', 0x07};
    for (int c = 0; c < 6; ++c) screen[0][c].ch = static_cast<std::uint8_t>("newest"[c]);
    host_term_render(screen, 6, 0, true);
    (void)!write(report, "d", 1);
    for (;;) host_wait(-1);
}

struct Sysop {
    int master = -1;
    int slave = -1;
    pid_t pid = -1;
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    bool cursor_visible = true;
    int bells = 0;
    termios before {};

    ~Sysop()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
        if (slave >= 0) close(slave);
        if (vt) vterm_free(vt);
    }
};

int on_termprop(VTermProp prop, VTermValue* val, void* user)
{
    if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Sysop*>(user)->cursor_visible = val->boolean;
    return 1;
}

int on_bell(void* user)
{
    ++static_cast<Sysop*>(user)->bells;
    return 1;
}

const VTermScreenCallbacks screen_callbacks = {
    nullptr, nullptr, nullptr, on_termprop, on_bell, nullptr, nullptr, nullptr,
};

bool open_sysop(Sysop& s)
{
    winsize ws {};
    ws.ws_row = 25;
    ws.ws_col = 80;
    if (openpty(&s.master, &s.slave, nullptr, nullptr, &ws) != 0) return false;
    tcgetattr(s.slave, &s.before);
    s.vt = vterm_new(25, 80);
    vterm_set_utf8(s.vt, 1);
    s.screen = vterm_obtain_screen(s.vt);
    vterm_screen_set_callbacks(s.screen, &screen_callbacks, &s);
    vterm_screen_enable_altscreen(s.screen, 1);
    vterm_screen_reset(s.screen, 1);
    return true;
}

bool start(Sysop& s, const char* term)
{
    if (!open_sysop(s)) return false;
    s.pid = fork();
    if (s.pid == 0) {
        close(s.master);
        child_main(term, s.slave);
    }
    return s.pid > 0;
}

// Feeds what the child draws into the terminal until want() holds.
bool pump_until(Sysop& s, const std::function<bool()>& want)
{
    std::int64_t end = now_ms() + deadline_ms;
    char buf[4096];
    for (;;) {
        if (want()) return true;
        int left = static_cast<int>(end - now_ms());
        if (left <= 0) return false;
        pollfd p {s.master, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) continue;
        ssize_t n = read(s.master, buf, sizeof buf);
        if (n <= 0) return want();
        vterm_input_write(s.vt, buf, static_cast<size_t>(n));
    }
}

VTermScreenCell cell_at(Sysop& s, int row, int col)
{
    VTermScreenCell c {};
    vterm_screen_get_cell(s.screen, VTermPos {row, col}, &c);
    return c;
}

std::string row_text(Sysop& s, int row)
{
    int rows = 0, cols = 0;
    vterm_get_size(s.vt, &rows, &cols);
    std::string out;
    for (int col = 0; col < cols; ++col) {
        uint32_t ch = cell_at(s, row, col).chars[0];
        if (ch == 0) ch = ' ';
        // Back to CP437 only to compare as plain text; ASCII stays as is.
        out += ch < 0x80 ? static_cast<char>(ch) : '?';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

bool row_is(Sysop& s, int row, const std::string& text)
{
    return row_text(s, row) == text;
}

VTermPos cursor_of(Sysop& s)
{
    VTermPos pos {};
    vterm_state_get_cursorpos(vterm_obtain_state(s.vt), &pos);
    return pos;
}

// The first paint is complete: rows go top to bottom and the cursor is
// placed last, after the bottom-most text.
bool drawn(Sysop& s)
{
    VTermPos c = cursor_of(s);
    return row_is(s, 9, "keys:") && cell_at(s, 19, 78).chars[0] == U'>' && c.row == 9 && c.col == 5;
}

void type(Sysop& s, const std::string& bytes)
{
    ASSERT_EQ(write(s.master, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void resize(Sysop& s, int rows, int cols)
{
    winsize ws {};
    ws.ws_row = static_cast<unsigned short>(rows);
    ws.ws_col = static_cast<unsigned short>(cols);
    vterm_set_size(s.vt, rows, cols);
    ioctl(s.master, TIOCSWINSZ, &ws); // the kernel sends SIGWINCH to the child
}

// Waits for the child's end; -1 when it did not end in time.
int wait_exit(Sysop& s)
{
    std::int64_t end = now_ms() + deadline_ms;
    char buf[4096];
    while (now_ms() < end) {
        int status = 0;
        pid_t r = waitpid(s.pid, &status, WNOHANG);
        if (r == s.pid) {
            s.pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        }
        // Keep the pty drained so the child's last output never blocks it.
        pollfd p {s.master, POLLIN, 0};
        if (s.master >= 0 && poll(&p, 1, 10) > 0 && read(s.master, buf, sizeof buf) <= 0) {
            close(s.master);
            s.master = -1;
        }
        if (s.master < 0) poll(nullptr, 0, 10);
    }
    return -1;
}

// Feeds everything the child draws until it has ended and the pty is
// empty (the test holds the slave open: no end of file comes); the raw
// bytes too. False when it did not end in time.
bool pump_to_exit(Sysop& s, std::string& bytes)
{
    std::int64_t end = now_ms() + deadline_ms;
    char buf[4096];
    bool ended = false;
    while (now_ms() < end) {
        if (!ended && waitpid(s.pid, nullptr, WNOHANG) == s.pid) {
            ended = true;
            s.pid = -1;
        }
        pollfd p {s.master, POLLIN, 0};
        if (poll(&p, 1, ended ? 0 : 10) <= 0) {
            if (ended) return true;
            continue;
        }
        ssize_t n = read(s.master, buf, sizeof buf);
        if (n <= 0) return ended;
        bytes.append(buf, static_cast<std::size_t>(n));
        vterm_input_write(s.vt, buf, static_cast<size_t>(n));
    }
    return false;
}

struct Look {
    const char* term;
    int yellow, blue, red; // palette indexes the sysop's terminal shows
    bool bright_is_bold;   // 8-colour terminals show bright as bold
    // The entry that draws: TERM's own, or the plain ANSI terminal's for a
    // TERM terminfo does not know or one that cannot address the cursor.
    const char* entry;
    bool hides_cursor; // the ANSI entry cannot
};

void PrintTo(const Look& look, std::ostream* os) { *os << look.term; }

class SysopTerminal : public testing::TestWithParam<Look> {};

TEST_P(SysopTerminal, ShowsColoursGlyphsCursorAndReadsKeys)
{
    const Look& look = GetParam();
    if (!terminfo_known(look.entry)) GTEST_SKIP() << "no terminfo for " << look.entry;
    Sysop s;
    if (!start(s, look.term)) GTEST_SKIP() << "no pty";
    ASSERT_TRUE(pump_until(s, [&] { return drawn(s); }))
        << "row 10: " << row_text(s, 9) << " cursor " << cursor_of(s).row << "," << cursor_of(s).col;

    VTermScreenCell box = cell_at(s, 0, 0);
    EXPECT_EQ(box.chars[0], cp437_to_unicode(0xDA));
    EXPECT_EQ(cell_at(s, 0, 1).chars[0], U'\u2500');
    EXPECT_EQ(cell_at(s, 0, 2).chars[0], U'\u263A');
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&box.fg));
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&box.bg));
    EXPECT_EQ(box.fg.indexed.idx, look.yellow);
    EXPECT_EQ(box.bg.indexed.idx, look.blue);
    EXPECT_EQ(box.attrs.bold != 0, look.bright_is_bold);
    EXPECT_FALSE(box.attrs.blink);

    VTermScreenCell blink = cell_at(s, 1, 0);
    EXPECT_EQ(blink.chars[0], U'b');
    EXPECT_TRUE(blink.attrs.blink);
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&blink.fg));
    EXPECT_EQ(blink.fg.indexed.idx, look.red);

    EXPECT_EQ(row_text(s, 19), std::string(69, ' ') + "far right>");
    VTermScreenCell corner = cell_at(s, 24, 79);
    ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&corner.bg));
    EXPECT_EQ(corner.bg.indexed.idx, look.blue);
    EXPECT_TRUE(s.cursor_visible);

    // Keys as an xterm in keypad mode sends them; each waits for its echo,
    // so ESC alone is told apart from the start of a sequence.
    struct Typed {
        const char* bytes;
        const char* echo;
    } keys[] = {
        {"\x1bOP", " 00 3B"},    // F1
        {"\x1bOA", " 00 48"},    // Up
        {"\x1b[3~", " 00 53"},   // Delete
        {"\x7f", " 08"},         // Backspace sends DEL
        {"\r", " 0D"},
        {"\x1b", " 1B"},         // ESC on its own
        {"\x03", " 03"},         // Ctrl-C in raw mode is a key
        {"\xc3\xa9", " 82"},     // e acute, typed as UTF-8
        {"h", " 68"},
        {"g", " 67"},
    };
    std::string echoed = "keys:";
    for (const Typed& k : keys) {
        type(s, k.bytes);
        echoed += k.echo;
        ASSERT_TRUE(pump_until(s, [&] { return row_is(s, 9, echoed); }))
            << "after " << k.echo << ": " << row_text(s, 9);
    }
    if (look.hides_cursor) {
        EXPECT_TRUE(pump_until(s, [&] { return !s.cursor_visible; }));
    }
    EXPECT_TRUE(pump_until(s, [&] { return s.bells == 1; })) << s.bells << " bells";

    type(s, "q");
    EXPECT_EQ(wait_exit(s), 0);
    termios after {};
    ASSERT_EQ(tcgetattr(s.slave, &after), 0);
    EXPECT_EQ(after.c_iflag, s.before.c_iflag);
    EXPECT_EQ(after.c_oflag, s.before.c_oflag);
    EXPECT_EQ(after.c_cflag, s.before.c_cflag);
    EXPECT_EQ(after.c_lflag, s.before.c_lflag);
    EXPECT_EQ(std::memcmp(after.c_cc, s.before.c_cc, sizeof after.c_cc), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Terminals, SysopTerminal,
    testing::Values(Look {"xterm-256color", 8 + 3, 4, 8 + 1, false, "xterm-256color", true},
                    Look {"xterm", 3, 4, 1, true, "xterm", true}, Look {"dumb", 3, 4, 1, true, "ansi", false},
                    Look {"no-such-terminal", 3, 4, 1, true, "ansi", false}),
    [](const testing::TestParamInfo<Look>& info) {
        std::string n = info.param.term;
        for (char& c : n)
            if (c == '-') c = '_';
        return n;
    });

TEST(SysopTerminal, SmallTerminalClipsAndAResizeRepaintsWithoutAKey)
{
    if (!terminfo_known("xterm-256color")) GTEST_SKIP() << "no terminfo";
    Sysop s;
    if (!start(s, "xterm-256color")) GTEST_SKIP() << "no pty";
    ASSERT_TRUE(pump_until(s, [&] { return drawn(s); }));

    resize(s, 20, 60);
    type(s, "x");
    ASSERT_TRUE(pump_until(s, [&] { return row_is(s, 9, "keys: 78"); })) << row_text(s, 9);

    // Growing back shows the column-70 text again: only a repaint by the
    // door can bring it, since the terminal lost it when it shrank.
    resize(s, 25, 80);
    ASSERT_TRUE(pump_until(s, [&] { return row_is(s, 19, std::string(69, ' ') + "far right>"); }))
        << row_text(s, 19);
    EXPECT_TRUE(row_is(s, 9, "keys: 78"));

    // Hanging up the sysop's terminal ends the door rather than leaving it.
    close(s.master);
    s.master = -1;
    EXPECT_GE(wait_exit(s), 0);
}

TEST(SysopTerminal, EndLeavesTheLastScreenTheCursorAndTheModesAsFound)
{
    if (!terminfo_known("xterm-256color")) GTEST_SKIP() << "no terminfo";
    Sysop s;
    if (!start(s, "xterm-256color")) GTEST_SKIP() << "no pty";
    ASSERT_TRUE(pump_until(s, [&] { return drawn(s); }));
    type(s, "h");
    ASSERT_TRUE(pump_until(s, [&] { return !s.cursor_visible; }));
    type(s, "q");
    std::string bytes;
    ASSERT_TRUE(pump_to_exit(s, bytes));

    // Back on the normal screen, which shows the call's last screen with
    // the cursor visible on a fresh line below the door's cursor.
    EXPECT_EQ(bytes.find("\x1b[?1049h"), bytes.rfind("\x1b[?1049h"));
    EXPECT_NE(bytes.rfind("\x1b[?1049l"), std::string::npos);
    EXPECT_EQ(row_text(s, 9).rfind("keys: 68", 0), 0u) << row_text(s, 9);
    EXPECT_TRUE(row_is(s, 0, "??? yellow on blue")) << row_text(s, 0);
    EXPECT_TRUE(s.cursor_visible);
    EXPECT_EQ(cursor_of(s).row, 10);
    EXPECT_EQ(cursor_of(s).col, 0);
    // The keypad back in the mode it sends ordinary cursor keys in.
    const std::size_t keypad_off = bytes.rfind("\x1b[?1l");
    ASSERT_NE(keypad_off, std::string::npos);
    EXPECT_EQ(bytes.find("\x1b[?1h", keypad_off), std::string::npos);
    termios after {};
    ASSERT_EQ(tcgetattr(s.slave, &after), 0);
    EXPECT_EQ(after.c_lflag, s.before.c_lflag);
    EXPECT_EQ(after.c_iflag, s.before.c_iflag);
}

TEST(SysopTerminal, ATerminalThatStopsReadingGetsTheNewestScreenWhenItReadsAgain)
{
    if (!terminfo_known("xterm-256color")) GTEST_SKIP() << "no terminfo";
    Sysop s;
    if (!open_sysop(s)) GTEST_SKIP() << "no pty";
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    s.pid = fork();
    if (s.pid == 0) {
        close(s.master);
        close(report[0]);
        child_frames(s.slave, report[1]);
    }
    close(report[1]);
    // Nothing is read from the terminal meanwhile: the child gets past its
    // frames all the same, each taken in part at most.
    pollfd p {report[0], POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, deadline_ms), 1) << "the child blocked on its terminal";
    close(report[0]);

    const std::string dots(80, '.');
    ASSERT_TRUE(pump_until(s, [&] {
        for (int r = 1; r < 25; ++r)
            if (!row_is(s, r, dots)) return false;
        return row_is(s, 0, "newest" + dots.substr(6)) && cursor_of(s).col == 6;
    })) << row_text(s, 0) << "\n" << row_text(s, 12);
    for (int r = 0; r < 25; r += 6) {
        for (int c = 0; c < 80; c += 7) {
            VTermScreenCell cell = cell_at(s, r, c);
            ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.fg));
            ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&cell.bg));
            EXPECT_EQ(cell.fg.indexed.idx, 7) << r << "," << c;
            EXPECT_EQ(cell.bg.indexed.idx, 0) << r << "," << c;
            EXPECT_FALSE(cell.attrs.blink) << r << "," << c;
        }
    }
}

} // namespace
