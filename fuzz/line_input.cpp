// libFuzzer: the door's line input and the live chat on a socketpair under
// the FOSSIL back end.
//
// Input: a flags byte, two field lengths, the wait at which the caller hangs
// up (0: never), then the keys. Each key is a caller's byte, except that
// FE x is the local key x, FD x y the local pair x y (an extended key) and
// FC x the caller's byte x. The door reads two lines and then chats; Enter,
// Enter and ESC follow the keys, so every run ends. Flag 80h makes the
// caller's terminal UTF-8: its bytes are then read as UTF-8 characters. In a local call every
// key is local (and each ending comes after a spare key, which a lone
// extended-key prefix may take).
//
// Keys are handed over one at a time, when the door waits and neither side
// has one waiting. Checked: a line is never longer than its field, nor than
// 200, holds only the bytes the filter lets through and no ';'; the console
// cursor stays in the window; a chat of printable keys never leaves the
// cursor past the wrap column; the caller's output stays within a bound per
// key (and is empty in a local call); a hang-up ends the run through the
// exit (code 0) before the door waits again; and the run ends within a
// bound of waits.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "console/ansi_local.h"
#include "comm/comm.h"
#include "console/console.h"
#include "door/byte_path.h"
#include "door/door.h"
#include "door/line.h"
#include "host/host.h"
#include "host/terminal.h"
#include "program/program.h"

namespace {

struct Key {
    bool local;
    std::string bytes;
};

struct Exit {
    int code;
};

[[noreturn]] void throw_exit(int code) { throw Exit {code}; }

// The caller's end of the door's line, and what came out of it.
struct CallerEnd {
    int caller = -1;
    int door_end = -1;
    std::string sent;
};
CallerEnd line;

void collect()
{
    char buf[65536];
    for (ssize_t n; line.caller >= 0 && (n = recv(line.caller, buf, sizeof buf, MSG_DONTWAIT)) > 0;)
        line.sent.append(buf, static_cast<std::size_t>(n));
}

void open_line()
{
    int sv[2];
    if (socketpair(AF_UNIX, SOCK_STREAM, 0, sv) != 0) __builtin_trap();
    line = CallerEnd {sv[0], sv[1], {}};
    comm_init();
    comm_use_fossil();
    comm_set_line_options({}, false, line.door_end);
    comm_open(1);
    if (!comm_layer().comm_open_ok) __builtin_trap();
}

void close_line()
{
    comm_close(1);
    comm_set_line_options({}, false, -1);
    if (line.caller >= 0) close(line.caller);
    close(line.door_end);
    line = CallerEnd {};
}

// The caller's bytes, left on the line for the wait's poll to find.
void type(const std::string& bytes)
{
    if (send(line.caller, bytes.data(), bytes.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(bytes.size()))
        __builtin_trap();
}
std::vector<Key> keys;
std::size_t next_key = 0;
int hang_up_at = 0;
bool hung_up = false;
bool chatting = false;
// The chat's wrap point is where the last space left the cursor; BS, TAB
// and the other control keys move the cursor without moving that point, and
// the word carried to the next line can then fill it. Only a chat of
// printable keys and Enter keeps the cursor within the wrap column.
bool chat_plain = true;
int idle_waits = 0;
std::size_t wait_bound = 0;

constexpr int wrap_column = 75; // live_chat wraps once the cursor is past it

void cursor_in_window()
{
    const int x = console_where_x();
    const int y = console_where_y();
    if (x < 1 || x > 80 || y < 1 || y > 24) __builtin_trap();
}

// At each of the door's waits, the wait-th of the run.
void on_wait(int wait)
{
    collect();
    if (hung_up) __builtin_trap(); // the door waited again after the hang-up
    if (static_cast<std::size_t>(wait) > wait_bound) __builtin_trap();
    cursor_in_window();
    if (chatting && chat_plain && !door.local_screen_off && console_where_x() > wrap_column) __builtin_trap();
    if (hang_up_at != 0 && wait == hang_up_at) {
        close(line.caller);
        line.caller = -1;
        hung_up = true;
        return;
    }
    if (comm_char_ready() || host_key_waiting() || next_key == keys.size()) return;
    const Key& k = keys[next_key++];
    if (chatting)
        for (char ch : k.bytes) {
            const auto c = static_cast<std::uint8_t>(ch);
            if ((c < 32 && c != '\r') || c == 0x7F) chat_plain = false; // DEL is Backspace too
        }
    if (k.local)
        host_push_keys(k.bytes);
    else
        type(k.bytes);
}

// A run that keeps waiting has stopped taking keys: the bound of a local
// call, which never hands the caller's keys over.
void count_idle()
{
    if (++idle_waits > 100000) __builtin_trap();
    if (line.door_end >= 0 && !door.local_mode) on_wait(idle_waits);
}

void set_up()
{
    host_set_fast_waits(true);
    static const HostTime noon {2024, 6, 1, 12, 0, 0, 0};
    host_set_fixed_time(&noon); // the status line shows the time
    host_set_exit_hook(throw_exit);
    host_set_idle_hook(count_idle);
    // A wait returns at once, its bound passed in virtual time: a time slice,
    // and the wait for what may follow a caller's ESC, which then ends as
    // it would with nothing more to come.
    host_set_fast_key_waits(true);
    // Keys are handed over at the door's waits: an unbounded one (a key
    // wait with no inactivity limit) passes a second of virtual time
    // instead of blocking, so that the next wait hands over the next key.
    host_set_fast_key_wait_step(1000);
}

std::vector<Key> parse(const std::uint8_t* data, std::size_t size, bool local)
{
    std::vector<Key> out;
    for (std::size_t i = 0; i < size;) {
        const std::uint8_t c = data[i++];
        Key k {local, {}};
        if (c == 0xFE && i < size) {
            k = {true, std::string(1, static_cast<char>(data[i++]))};
        } else if (c == 0xFD && i + 1 < size) {
            k = {true, std::string(reinterpret_cast<const char*>(data + i), 2)};
            i += 2;
        } else if (c == 0xFC && i < size) {
            k.bytes = std::string(1, static_cast<char>(data[i++]));
        } else {
            k.bytes = std::string(1, static_cast<char>(c));
        }
        if (local) k.local = true;
        out.push_back(std::move(k));
    }
    const char* endings[] = {"\r", "\r", "\x1b"};
    for (const char* e : endings) {
        if (local) out.push_back({true, "x"});
        out.push_back({local, e});
    }
    return out;
}

void check_line(const Text& text, std::int16_t max_len)
{
    const std::size_t limit = max_len > 0 ? static_cast<std::size_t>(max_len) : 0;
    if (text.size() > limit || text.size() > 200) __builtin_trap();
    for (char ch : text.view()) {
        const auto c = static_cast<std::uint8_t>(ch);
        const bool glyph = c >= 0x80 && door.charset == Charset::utf8;
        if (c == ';' || (c != 9 && !glyph && (c < 32 || c > 126))) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const bool ready = (set_up(), true);
    (void)ready;
    if (size < 4) return 0;
    const std::uint8_t flags = data[0];
    const std::int16_t max_len[2] = {static_cast<std::int8_t>(data[1]), static_cast<std::int16_t>(data[2])};

    door = DoorState {};
    door.local_mode = flags & 0x01;
    const bool highlight = flags & 0x02;
    door.ansi_enabled = flags & 0x04;
    door.local_screen_off = flags & 0x08;
    door.local_ansi = flags & 0x10;
    door.status_line_on = flags & 0x20;
    door.use_color = !(flags & 0x40);
    if (flags & 0x80) door.charset = Charset::utf8;
    // Virtual time passes in the waits; no run is long enough to meet the
    // inactivity limit, and none is to end by it.
    door.inactivity_seconds = 0;
    door_detail::reset_caller_keys();
    open_line();
    console_reset();
    console_window(1, 1, 80, 24);
    ansi_local_power_on();
    host_key_flush();

    keys = parse(data + 4, size - 4, door.local_mode);
    next_key = 0;
    hang_up_at = door.local_mode ? 0 : data[3];
    hung_up = false;
    chatting = false;
    chat_plain = true;
    idle_waits = 0;
    // An ESC from the caller is looked past as a key is: whether a cursor
    // report follows it.
    std::size_t escapes = 0;
    for (const Key& k : keys)
        for (char ch : k.bytes) escapes += ch == '\x1B';
    wait_bound = 4 * (keys.size() + escapes) + 16;
    if (door.local_mode)
        for (const Key& k : keys) host_push_keys(k.bytes);

    try {
        for (std::int16_t len : max_len) {
            Text text;
            door_read_line(text, len, highlight);
            check_line(text, len);
            cursor_in_window();
        }
        chatting = true;
        live_chat();
        cursor_in_window();
        if (hung_up) __builtin_trap(); // the hang-up went unnoticed
    } catch (const Exit& e) {
        if (!hung_up || e.code != 0) __builtin_trap();
    }
    // A local call sends nothing; otherwise a wrap costs about four bytes a
    // letter of the word it carries, and the field a few hundred once.
    comm_hand_over();
    collect();
    if (door.local_mode ? !line.sent.empty() : line.sent.size() > 512 * (keys.size() + 8)) __builtin_trap();
    close_line();
    return 0;
}
