// Keys from both sides, the filters, typed-ahead answers and the edited
// line input, including what a caller's terminal finally shows.
#include <vterm.h>

#include "door_fixture.h"

namespace {

using Input = DoorTest;

// Queues bytes on the caller's line or in the local key queue, lets the door read them as keys or
// as an edited line, and checks the result along with the echo sent back. The input must be queued
// before the read, because nothing types while a read is running. The two small read helpers turn
// the door's output parameters into return values. Answers stacked by one line read stay in door
// for the next, so the order of reads within a test matters. For the highlighted field the sent
// bytes are replayed into a terminal emulator, and the resulting cells are checked.
std::uint8_t read_key()
{
    std::uint8_t c = 0;
    door_read_key(c);
    return c;
}

TEST_F(Input, ExtendedKeysAndCtrlAAndCtrlNAreNoKeys)
{
    // F1, cursor up, then a real key; from the caller Ctrl-A, Ctrl-N, then k.
    host_push_keys(std::string("\0\x3B\0\x48x", 5));
    // The pushed string begins with a NUL, hence its explicit length of 5. Each extended key is a
    // NUL and a code, and a single read passes over both of them to reach x.
    EXPECT_EQ(read_key(), 'x');
    EXPECT_FALSE(door.last_key_remote);

    line.type("\x01\x0Ek");
    EXPECT_EQ(read_key(), 'k');
    EXPECT_TRUE(door.last_key_remote);

    host_push_keys("\x01\x0E" "z");
    EXPECT_EQ(read_key(), 'z');
}

// A cursor report, like a key's sequence, is no key; bytes that cannot be
// a sequence are keys, in order, and a lone ESC is the ESC key.
TEST_F(Input, CursorReportsAreNoKeys)
{
    const struct {
        const char* what;
        std::string from_caller;
        // The loop below reads exactly this many keys. In ESC ESC[3;4Rq the first ESC is a key,
        // the second begins a report that vanishes, and q follows. In the report cut short, CR
        // cannot belong to a sequence, so the bytes held so far come out as keys.
        std::string keys;
    } cases[] = {
        {"a report, then a key", "\x1B[12;40Rx", "x"},
        {"two reports", "\x1B[1;1R\x1B[25;80Ry", "y"},
        {"an arrow key", "\x1B[Az", "z"},
        {"a report cut short", "\x1B[12;\rz", "\x1B[12;\rz"},
        {"ESC ESC", "\x1B\x1B[3;4Rq", "\x1Bq"},
        {"a lone ESC", "\x1B", "\x1B"},
        {"ESC held down loses no key", std::string(100, '\x1B') + "x", std::string(100, '\x1B') + "x"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case with no part of a sequence held over from the one before.
        door_detail::reset_caller_keys();
        line.type(c.from_caller);
        std::string got;
        while (got.size() < c.keys.size()) got.push_back(static_cast<char>(read_key()));
        EXPECT_EQ(got, c.keys);
        EXPECT_TRUE(line.unread().empty()) << "left unread: " << line.unread().size();
    }
}

TEST_F(Input, LocalAndCallerKeyInOnePassLoseNothing)
{
    line.type("r");
    host_push_keys("l");
    // The local key wins, and the caller's r has to survive for the second read.
    EXPECT_EQ(read_key(), 'l');
    EXPECT_FALSE(door.last_key_remote);
    EXPECT_EQ(read_key(), 'r');
    EXPECT_TRUE(door.last_key_remote);
}

TEST_F(Input, FilteredKeysTurnNonPrintingBytesIntoDots)
{
    // Backspace, tab and CR pass unchanged, and DEL (127) becomes Backspace (8); LF, ESC, Ctrl-C
    // and 0xC4 become dots.
    const struct { std::uint8_t in, out; } cases[] = {
        {8, 8}, {9, 9}, {13, 13}, {32, 32}, {126, 126}, {10, '.'}, {27, '.'}, {127, 8}, {0xC4, '.'}, {3, '.'},
    };
    for (auto c : cases) {
        line.type(std::string(1, static_cast<char>(c.in)));
        std::uint8_t k = 0;
        door_read_filtered_key(k);
        EXPECT_EQ(k, c.out) << int(c.in);
    }
}

// The typed text needs its own CR unless a stacked answer is waiting, as in TypedAheadAnswers.
Text read_line(const std::string& typed, int max_len = 59, bool highlight = false)
{
    Text t;
    TestLine::current()->type(typed);
    door_read_line(t, static_cast<std::int16_t>(max_len), highlight);
    return t;
}

TEST_F(Input, LineEditing)
{
    EXPECT_EQ(read_line("ab\ncd\r").view(), "ab.cd") << "LF is no line end";
    EXPECT_EQ(read_line(std::string(70, 'q') + "\r").view(), std::string(59, 'q'));
    line.sent().clear();
    // Two Backspaces meet an empty line, then b is typed and erased, and c takes its place.
    EXPECT_EQ(read_line("\b\bab\bc\r").view(), "ac");
    EXPECT_EQ(line.sent(), "ab\b \bc\r\n") << "BS on an empty line does nothing";
    EXPECT_EQ(read_line(std::string(250, 'w') + "\r", 255).size(), 200u) << "at most 200 kept";
}

// DEL is what today's terminals send for Backspace, from the caller's side
// and from a local keyboard alike.
TEST_F(Input, DelErasesLikeBackspaceFromEitherSide)
{
    for (bool local : {false, true}) {
        console_reset();
        line.sent().clear();
        // The literal is split because c is a hex digit and would join the \x7F escape. The two
        // DELs erase x and b, which leaves ac.
        const std::string keys = "abx\x7F\x7F" "c\r";
        if (local)
            host_push_keys(keys);
        else
            line.type(keys);
        Text t;
        door_read_line(t, 59, false);
        EXPECT_EQ(t.view(), "ac") << local;
        EXPECT_EQ(line.sent(), "abx\b \b\b \bc\r\n") << local;
        EXPECT_EQ(row(1), "ac\n") << local;
    }
}

TEST_F(Input, TypedAheadAnswers)
{
    EXPECT_EQ(read_line("first;second\r").view(), "first");
    line.sent().clear();
    EXPECT_EQ(read_line("").view(), "second") << "taken at once";
    EXPECT_EQ(line.sent(), "\x1b[1;37msecond\x1b[0m") << "bright white, no line end";

    // Leaves an empty answer and then b on the stack. The next read uses up the empty one and
    // turns to the keys, so b is still stacked at the end.
    EXPECT_EQ(read_line("a;;b\r").view(), "a");
    EXPECT_EQ(read_line("typed\r").view(), "typed") << "an empty stacked answer reads the keys";
    EXPECT_EQ(door.stacked_input.view(), "b");
}

// Feeds the caller's bytes into a real terminal emulator.
class CallerScreen {
public:
    CallerScreen() : vt_(vterm_new(25, 80))
    {
        vterm_set_utf8(vt_, 0);
        // The screen belongs to vt_, so the destructor frees only vt_.
        screen_ = vterm_obtain_screen(vt_);
        vterm_screen_reset(screen_, 1);
    }
    ~CallerScreen() { vterm_free(vt_); }
    void feed(const std::string& bytes) { vterm_input_write(vt_, bytes.data(), bytes.size()); }
    VTermScreenCell cell(int row, int col)
    {
        VTermScreenCell c {};
        vterm_screen_get_cell(screen_, VTermPos {row, col}, &c);
        return c;
    }
    // Rows and columns count from 0, and column to is not included. A cell never written holds 0
    // and is returned as a space.
    std::string text(int row, int from, int to)
    {
        std::string s;
        for (int col = from; col < to; ++col) {
            VTermScreenCell c = cell(row, col);
            s += c.chars[0] ? static_cast<char>(c.chars[0]) : ' ';
        }
        return s;
    }

private:
    VTerm* vt_;
    VTermScreen* screen_;
};

TEST_F(Input, HighlightedFieldEndsAsBrightWhiteOnTheNormalBackground)
{
    door.ansi_enabled = true;
    // The Backspace replaces the o with x, giving hello wxrld: 11 characters in a field of 20.
    read_line("hello wo\bxrld\r", 20, true);
    CallerScreen screen;
    screen.feed(line.sent());
    EXPECT_EQ(screen.text(0, 0, 22), "hello wxrld           ");
    for (int col = 0; col < 20; ++col) {
        VTermScreenCell c = screen.cell(0, col);
        // The emulator may report black as its default background or as palette index 0.
        bool black = VTERM_COLOR_IS_DEFAULT_BG(&c.bg) || (VTERM_COLOR_IS_INDEXED(&c.bg) && c.bg.indexed.idx == 0);
        EXPECT_TRUE(black) << "col " << col << " keeps no blue field";
        if (col < 11) {
            EXPECT_TRUE(c.attrs.bold) << col;
            ASSERT_TRUE(VTERM_COLOR_IS_INDEXED(&c.fg)) << col;
            // Bold white may be reported as index 7 or as its bright form 15; both leave 7.
            EXPECT_EQ(c.fg.indexed.idx % 8, 7) << col;
        }
    }
    EXPECT_EQ(door.cur_fore, 7);
    EXPECT_EQ(door.cur_back, 0);
}

TEST_F(Input, NoHighlightWithoutAnsiOrPastColumn80)
{
    read_line("x\r", 20, true);
    EXPECT_EQ(line.sent(), "x\r\n");
    door.ansi_enabled = true;
    // From column 30, a field of 59 would end at 30 + 59 - 1 = 88, beyond the 80 columns.
    console_goto_xy(30, 3);
    line.sent().clear();
    read_line("y\r", 59, true);
    EXPECT_EQ(line.sent(), "y\r\n") << "a field to column 88 is not drawn";
}

} // namespace
