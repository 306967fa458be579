// The sysop's terminal through its terminfo entry: choosing it, drawing the
// model on it, reading its keys, and leaving it as it was found.
#include "host/terminal.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/ioctl.h>
#include <sys/signalfd.h>
#include <sys/stat.h>
#include <sys/timerfd.h>
#include <termios.h>
#include <unistd.h>

#include "host/host.h"
#include "host/term_keys.h"
#include "host/term_paint.h"
#include "host/term_select.h"
#include "host/trace.h"

namespace {

// The sysop's keys, waiting to be read: from the terminal, from attached
// consoles, and from tests.
struct KeyQueue {
    std::deque<std::uint8_t> bytes;

    void push(const std::uint8_t* keys, std::size_t n)
    {
        bytes.insert(bytes.end(), keys, keys + n);
        // A key may stop what a busy door is doing: it looks at its next step.
        host_input_arrived();
    }
};
struct SavedTty {
    int fd = -1;
    termios settings {};
};

// A frame is drawn into one byte buffer and written straight to the
// terminal, never blocking: a terminal that stops reading (a stopped tmux,
// a stalled ssh) would hold the door inside write(), caller and all. What
// it does not take now is handed on when the wait reports room, and the
// next frame is drawn only once the last one is out, so a stalled terminal
// holds one frame at most and gets the newest screen when it moves again.
struct TermOutput {
    int fd = -1;              // the terminal, non-blocking
    bool own_fd = false;      // an open of its own, closed at the end
    int shared_flags = -1;    // else the flags to give back to the shared one
    std::string pending;      // bytes the terminal has not taken yet
    std::size_t head = 0;
    // Bells rung since the last frame: they go out in the same write as the
    // next frame, or alone at the next wait when no frame is due (a page
    // rings once a second, and each write to a pty is kernel work of its own).
    std::string bells;
};

// Everything the terminal module keeps, in one place: the one terminal
// this process draws on, owned here and nowhere else.
struct Terminal {
    KeyQueue key_queue;

    bool open_tried = false;
    bool restored = false;
    bool started = false;       // the terminfo entry is read and the modes set
    bool terminal_lost = false; // the terminal hung up: stop drawing and reading
    int in_fd = -1;
    int out_fd = -1;   // the terminal as it was handed over (sizes, device checks)
    int own_tty_fd = -1; // /dev/tty when that is the terminal, closed at the end
    int winch_fd = -1; // signalfd for SIGWINCH, so a resize wakes the wait
    int esc_timer_fd = -1; // the ESC delay, armed while a key's string is held
    bool esc_timer_armed = false;
    int wake_fd = -1;  // what the host wait polls: an epoll over the three

    SavedTty saved_ttys[2];
    int saved_count = 0;

    TermPaint paint;
    KeyDecoder keys;
    // The terminal's size as drawn on: what fits of 80x25.
    int rows = HOST_ROWS, cols = HOST_COLS;
    // The alternate screen and keypad mode were sent, with the first frame.
    bool entered = false;

    // The last model drawn, kept to diff against and to repaint after a resize.
    HostScreen drawn {};
    bool drawn_valid = false;
    int drawn_col = 0, drawn_row = 0;
    bool drawn_cursor_visible = true;

    // The newest model the console asked for; drawn as soon as the terminal
    // has taken the frame before it.
    HostScreen wanted {};
    bool wanted_valid = false;
    int wanted_col = 0, wanted_row = 0;
    bool wanted_cursor_visible = true;
    bool repaint_due = false; // a resize came while a frame was still going out
    std::vector<HostCellPos> changed; // the cells a frame draws, its room kept

    TermOutput output;
};
Terminal term;
// Bells beyond this are dropped while the terminal takes nothing.
constexpr std::size_t pending_limit = 1 << 20;
// At the end, a terminal that takes nothing for this long is left as it is.
constexpr int exit_stall_ms = 50;
constexpr int exit_flush_max_ms = 1000;
// How long the rest of a key's string may take after its ESC (a lone ESC
// is ESC once this has passed).
constexpr int esc_delay_ms = 25;

bool live() { return term.started && !term.restored && !term.terminal_lost; }

// Part of a frame (or of the bells sent with one) the terminal has not taken.
bool frame_waiting() { return term.output.head < term.output.pending.size(); }
bool output_waiting() { return frame_waiting() || !term.output.bells.empty(); }

// The bells rung so far go next.
void take_bells()
{
    term.output.pending += term.output.bells;
    term.output.bells.clear();
}

// Hands pending bytes to the terminal as far as it takes them now.
void push_pending()
{
    take_bells();
    while (frame_waiting() && !term.terminal_lost) {
        TermOutput& out = term.output;
        ssize_t n = write(out.fd, out.pending.data() + out.head, out.pending.size() - out.head);
        if (n > 0) {
            term.output.head += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
        term.terminal_lost = true; // gone: nothing more is drawn on it
    }
    term.output.pending.clear();
    term.output.head = 0;
}

// At the end: what is left goes out while the terminal keeps taking it.
void flush_pending_at_exit()
{
    std::int64_t start = host_now_ms();
    std::int64_t last_move = start;
    while (output_waiting() && !term.terminal_lost) {
        const std::size_t before = term.output.head;
        push_pending();
        std::int64_t now = host_now_ms();
        if (term.output.head != before) last_move = now;
        if (!output_waiting() || now - last_move >= exit_stall_ms || now - start >= exit_flush_max_ms) return;
        pollfd p {term.output.fd, POLLOUT, 0};
        poll(&p, 1, exit_stall_ms);
    }
}

// A descriptor of its own on the terminal, so that making it non-blocking
// leaves the shell's open file alone; failing that, the shared one,
// whose flags go back at the end.
void open_output_fd(int fd)
{
    std::string self = "/proc/self/fd/" + std::to_string(fd);
    term.output.fd = open(self.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (term.output.fd >= 0 && isatty(term.output.fd)) {
        term.output.own_fd = true;
        return;
    }
    if (term.output.fd >= 0) close(term.output.fd);
    term.output.fd = fd;
    term.output.shared_flags = fcntl(fd, F_GETFL);
    if (term.output.shared_flags >= 0) fcntl(fd, F_SETFL, term.output.shared_flags | O_NONBLOCK);
}

void close_output()
{
    if (term.output.own_fd) close(term.output.fd);
    else if (term.output.fd >= 0 && term.output.shared_flags >= 0)
        fcntl(term.output.fd, F_SETFL, term.output.shared_flags);
    term.output = TermOutput {};
}

// What fits of 80x25 on a terminal of the size given: everything drawn
// here is 80x25 cells, so a larger terminal is drawn on in its top left
// corner, the rest left blank.
void take_size()
{
    winsize ws {};
    int rows = HOST_ROWS, cols = HOST_COLS;
    if (ioctl(term.out_fd, TIOCGWINSZ, &ws) == 0 && ws.ws_row > 0 && ws.ws_col > 0) {
        rows = ws.ws_row;
        cols = ws.ws_col;
    }
    term.rows = std::min(rows, HOST_ROWS);
    term.cols = std::min(cols, HOST_COLS);
}

dev_t device_of(int fd, bool& is_char_device)
{
    struct stat st {};
    is_char_device = fstat(fd, &st) == 0 && S_ISCHR(st.st_mode);
    return st.st_rdev;
}

// An fd opened on /dev/tty reports the device of /dev/tty itself, not the
// terminal behind it; tcgetsid answers only for the controlling terminal,
// which is what /dev/tty opens.
bool same_device_as_stdio(int fd)
{
    if (tcgetsid(STDIN_FILENO) >= 0 || tcgetsid(STDOUT_FILENO) >= 0) return true;
    bool tty_chr = false, in_chr = false, out_chr = false;
    dev_t tty = device_of(fd, tty_chr);
    dev_t in = device_of(STDIN_FILENO, in_chr);
    dev_t out = device_of(STDOUT_FILENO, out_chr);
    if (!tty_chr) return false;
    return (in_chr && in == tty) || (out_chr && out == tty);
}

// One frame: the wanted model (all of it the first time and after a
// resize, else the cells that changed), in one buffer after the bells,
// then out.
void draw_frame()
{
    TermOutput& out = term.output;
    out.pending.clear();
    out.head = 0;
    take_bells();
    if (!term.entered) {
        out.pending += term.paint.smcup;
        out.pending += term.paint.smkx;
        term.entered = true;
    }
    const bool whole = !term.drawn_valid || term.repaint_due;
    if (whole) {
        std::memcpy(term.drawn, term.wanted, sizeof term.drawn);
        host_paint_whole(term.paint, out.pending, term.drawn, term.rows, term.cols);
        term.drawn_valid = true;
        term.repaint_due = false;
    } else {
        host_render_diff_into(term.drawn, term.wanted, term.changed);
        for (const HostCellPos& p : term.changed) term.drawn[p.row][p.col] = term.wanted[p.row][p.col];
        host_paint_cells(term.paint, out.pending, term.drawn, term.changed, term.rows, term.cols);
    }
    term.drawn_col = term.wanted_col;
    term.drawn_row = term.wanted_row;
    term.drawn_cursor_visible = term.wanted_cursor_visible;
    host_paint_cursor(term.paint, out.pending, term.drawn_row, term.drawn_col, term.drawn_cursor_visible, term.rows,
                      term.cols);
    push_pending();
}

bool frame_due()
{
    if (!term.wanted_valid) return false;
    if (!term.drawn_valid || term.repaint_due) return true;
    return term.wanted_col != term.drawn_col || term.wanted_row != term.drawn_row ||
           term.wanted_cursor_visible != term.drawn_cursor_visible ||
           std::memcmp(term.wanted, term.drawn, sizeof term.drawn) != 0;
}

void draw_when_free()
{
    if (frame_waiting()) push_pending();
    if (live() && !frame_waiting() && frame_due())
        draw_frame();
    else if (!term.output.bells.empty())
        push_pending();
}

void take_new_size()
{
    take_size();
    if (term.drawn_valid) term.repaint_due = true;
    draw_when_free();
}

bool drain_winch()
{
    if (term.winch_fd < 0) return false;
    bool got = false;
    signalfd_siginfo info;
    while (read(term.winch_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) got = true;
    return got;
}

// A resize must wake the door even while it waits for nothing but a key,
// so SIGWINCH is taken through a signalfd, polled together with the
// keyboard (and the ESC delay's timer) behind one epoll descriptor.
void watch_resizes()
{
    sigset_t winch;
    sigemptyset(&winch);
    sigaddset(&winch, SIGWINCH);
    // Through the host's own call, so the waits' mask stays true.
    host_block_signals(winch);
    term.winch_fd = signalfd(-1, &winch, SFD_NONBLOCK | SFD_CLOEXEC);
    term.wake_fd = epoll_create1(EPOLL_CLOEXEC);
    if (term.wake_fd < 0) {
        term.wake_fd = term.in_fd;
        return;
    }
    epoll_event ev {};
    ev.events = EPOLLIN;
    ev.data.fd = term.in_fd;
    epoll_ctl(term.wake_fd, EPOLL_CTL_ADD, term.in_fd, &ev);
    if (term.winch_fd >= 0) {
        ev.data.fd = term.winch_fd;
        epoll_ctl(term.wake_fd, EPOLL_CTL_ADD, term.winch_fd, &ev);
    }
    // The ESC delay: a timer armed only while a key's string is held, so
    // that waiting for its rest is one wake-up, and waiting for keys none.
    term.esc_timer_fd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (term.esc_timer_fd >= 0) {
        ev.data.fd = term.esc_timer_fd;
        epoll_ctl(term.wake_fd, EPOLL_CTL_ADD, term.esc_timer_fd, &ev);
    }
}

void save_tty(int fd)
{
    for (int i = 0; i < term.saved_count; ++i) {
        bool a = false, b = false;
        if (device_of(term.saved_ttys[i].fd, a) == device_of(fd, b)) return;
    }
    if (term.saved_count < 2 && tcgetattr(fd, &term.saved_ttys[term.saved_count].settings) == 0)
        term.saved_ttys[term.saved_count++].fd = fd;
}

// A drain would wait on a terminal that takes nothing; its settings then
// change at once.
void restore_ttys(bool drain)
{
    for (int i = 0; i < term.saved_count; ++i) {
        while (tcsetattr(term.saved_ttys[i].fd, drain ? TCSADRAIN : TCSANOW, &term.saved_ttys[i].settings) < 0 &&
               errno == EINTR) {
        }
    }
}

// Raw keys: no echo, no signals from the keyboard (Ctrl-C is a key), no
// flow control, Enter as CR (as on the PC), output as it is.
void set_raw_modes()
{
    for (int i = 0; i < term.saved_count; ++i) {
        termios t = term.saved_ttys[i].settings;
        t.c_iflag &= ~static_cast<tcflag_t>(IXON | BRKINT | PARMRK | ICRNL);
        t.c_oflag &= ~static_cast<tcflag_t>(ONLCR);
        t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ISIG | IEXTEN | ECHO);
        t.c_lflag |= NOFLSH;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        while (tcsetattr(term.saved_ttys[i].fd, TCSANOW, &t) < 0 && errno == EINTR) {
        }
    }
}

// SGR parameters for a PC attribute on a plain ANSI terminal.
std::string sgr_of(std::uint8_t attr)
{
    static constexpr char codes[] = "04261537"; // PC colour order to ANSI
    std::string sgr = "\x1b[0";
    if (attr & 0x08) sgr += ";1";
    if (attr & 0x80) sgr += ";5";
    sgr += ";3";
    sgr += codes[attr & 0x07];
    sgr += ";4";
    sgr += codes[(attr >> 4) & 0x07];
    return sgr + "m";
}

// Once left, the terminal shows what it showed before the door (the door
// draws on the alternate screen where the terminal has one). The call's last screen stays visible as
// on the PC: it is written once more into the normal screen, plainly, with
// no line end after its last row, which would scroll a 25-row terminal by
// one (row 1 gone, the status line on row 24). The cursor is then left on
// a fresh line where the door's cursor was, where whatever runs next (the
// BBS, a shell's prompt) goes on writing, as after a door on the PC.
void leave_last_screen()
{
    if (!term.drawn_valid || term.out_fd < 0) return;
    std::string out;
    for (int r = 0; r < HOST_ROWS; ++r) {
        if (r > 0) out += "\r\n";
        int last = HOST_COLS;
        while (last > 0 && term.drawn[r][last - 1] == HostCell {}) --last;
        std::uint8_t attr = 0x07;
        for (int c = 0; c < last; ++c) {
            const HostCell& cell = term.drawn[r][c];
            if (c == 0 || cell.attr != attr) out += sgr_of(cell.attr);
            attr = cell.attr;
            out += term.paint.glyphs.glyph[cell.ch];
        }
        out += "\x1b[0m";
    }
    int row = term.drawn_row + (term.drawn_col > 0 ? 1 : 0);
    if (row > HOST_ROWS - 1) row = HOST_ROWS - 1;
    if (row < 0) row = 0;
    out += "\r";
    if (row < HOST_ROWS - 1) out += "\x1b[" + std::to_string(HOST_ROWS - 1 - row) + "A";
    term.output.pending += out;
}

// Every end: the terminal leaves the door's screen, gets its settings back
// and shows the last screen, as far as it takes bytes; one that has stopped
// reading never holds the door's end.
void term_restore()
{
    if (term.restored) return;
    term.restored = true;
    const bool was_live = term.started && !term.terminal_lost;
    if (was_live && term.entered) {
        take_bells();
        host_paint_leave(term.paint, term.output.pending, term.rows);
        flush_pending_at_exit();
    }
    restore_ttys(!output_waiting());
    if (was_live && !output_waiting()) {
        leave_last_screen();
        flush_pending_at_exit();
    }
    close_output();
    if (term.own_tty_fd >= 0) close(term.own_tty_fd);
    term.own_tty_fd = -1;
}

// The entry TERM names, or the plain ANSI terminal's: a TERM that terminfo
// does not know, or one without cursor addressing (dumb), would leave the
// sysop with nothing, and every terminal emulator of today understands ANSI.
bool load_entry(int fd)
{
    std::vector<KeyString> key_strings;
    if (!host_paint_load(term.paint, nullptr, fd, key_strings) &&
        !host_paint_load(term.paint = TermPaint {}, "ansi", fd, key_strings))
        return false;
    host_term_glyphs(term.paint.glyphs);
    term.keys = host_key_decoder(key_strings);
    term.keys.utf8 = term.paint.glyphs.utf8;
    std::memcpy(term.keys.high_chars, term.paint.glyphs.high_chars, sizeof term.keys.high_chars);
    return true;
}

bool start_terminal(int out_fd, int in_fd)
{
    if (!load_entry(out_fd)) return false;
    save_tty(in_fd);
    save_tty(out_fd);
    set_raw_modes();
    term.in_fd = in_fd;
    term.out_fd = out_fd;
    if (in_fd == out_fd && in_fd != STDIN_FILENO && in_fd != STDOUT_FILENO) term.own_tty_fd = in_fd;
    take_size();
    open_output_fd(term.out_fd);
    watch_resizes();
    term.started = true;
    host_add_restore(term_restore);
    return true;
}

// The ESC delay begins again with every read that leaves a key's string
// unfinished, and is taken back when nothing is held.
void arm_esc_timer()
{
    const bool held = host_keys_partial(term.keys);
    // Ordinary keys leave it alone: nothing to take back.
    if (term.esc_timer_fd < 0 || (!held && !term.esc_timer_armed)) return;
    itimerspec when {};
    if (held) when.it_value.tv_nsec = esc_delay_ms * 1000000L;
    timerfd_settime(term.esc_timer_fd, 0, &when, nullptr);
    term.esc_timer_armed = held;
}

bool esc_timer_ran_out()
{
    term.esc_timer_armed = false;
    std::uint64_t expirations = 0;
    return term.esc_timer_fd >= 0 && read(term.esc_timer_fd, &expirations, sizeof expirations) == sizeof expirations;
}

// What the three descriptors behind the wake descriptor have to say.
struct TermEvents {
    bool keys = false, resized = false, esc_due = false, hung_up = false;
};

TermEvents take_events()
{
    TermEvents ev;
    if (term.wake_fd == term.in_fd) {
        // No epoll: the keyboard alone, and no delay for ESC.
        pollfd p {term.in_fd, POLLIN, 0};
        if (poll(&p, 1, 0) > 0) {
            ev.keys = (p.revents & POLLIN) != 0;
            ev.hung_up = (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        }
        return ev;
    }
    epoll_event got[3];
    const int n = epoll_wait(term.wake_fd, got, 3, 0);
    for (int i = 0; i < n; ++i) {
        if (got[i].data.fd == term.in_fd) {
            ev.keys = (got[i].events & EPOLLIN) != 0;
            ev.hung_up = (got[i].events & (EPOLLHUP | EPOLLERR)) != 0;
        } else if (got[i].data.fd == term.winch_fd) {
            ev.resized = true;
        } else if (got[i].data.fd == term.esc_timer_fd) {
            ev.esc_due = true;
        }
    }
    return ev;
}

// One read of what the terminal sent, decoded; false when it is gone.
bool read_keys(std::string& keys)
{
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(term.in_fd, chunk, sizeof chunk);
        if (n > 0) {
            host_keys_feed(term.keys, std::string_view(chunk, static_cast<std::size_t>(n)), keys);
            return true;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
}

// Where the sysop's console goes, and the facts that decided it.
void trace_choice(const TermProbe& p)
{
    if (!host_trace_on()) return;
    switch (host_term_choose(p)) {
    case TermChoice::stdio: host_trace("console", "drawn on stdin/stdout (a terminal, not the caller's line)"); return;
    case TermChoice::dev_tty:
        host_trace("console", std::string("drawn on /dev/tty (stdin/stdout ") +
                                  (p.stdio_is_line ? "are the caller's line)" : "are no terminal)"));
        return;
    case TermChoice::headless:
        host_trace("console", p.tty_opens ? "none drawn: /dev/tty is the caller's line; attach to answer"
                                          : "none drawn: no controlling terminal (/dev/tty); attach to answer");
        return;
    }
}

} // namespace

void host_term_open(bool stdio_is_line)
{
    if (term.open_tried) return;
    term.open_tried = true;

    TermProbe probe;
    probe.stdin_tty = isatty(STDIN_FILENO) == 1;
    probe.stdout_tty = isatty(STDOUT_FILENO) == 1;
    probe.stdio_is_line = stdio_is_line;
    int tty_fd = -1;
    if (host_term_choose(probe) != TermChoice::stdio) {
        tty_fd = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
        probe.tty_opens = tty_fd >= 0;
        probe.tty_is_stdio = probe.tty_opens && same_device_as_stdio(tty_fd);
    }

    trace_choice(probe);
    switch (host_term_choose(probe)) {
    case TermChoice::stdio:
        start_terminal(STDOUT_FILENO, STDIN_FILENO);
        break;
    case TermChoice::dev_tty:
        if (!start_terminal(tty_fd, tty_fd)) close(tty_fd);
        break;
    case TermChoice::headless:
        if (tty_fd >= 0) close(tty_fd);
        break;
    }
}

bool host_term_present() { return live(); }

bool host_term_uses(int fd)
{
    if (!live() || fd < 0) return false;
    if (fd == term.in_fd || fd == term.out_fd) return true;
    bool fd_chr = false, in_chr = false, out_chr = false;
    dev_t dev = device_of(fd, fd_chr);
    if (!fd_chr) return false;
    return (device_of(term.in_fd, in_chr) == dev && in_chr) || (device_of(term.out_fd, out_chr) == dev && out_chr);
}

void host_term_render(const HostScreen& cells, int cursor_col, int cursor_row, bool cursor_visible)
{
    if (!live()) return;
    std::memcpy(term.wanted, cells, sizeof term.wanted);
    term.wanted_valid = true;
    term.wanted_col = cursor_col;
    term.wanted_row = cursor_row;
    term.wanted_cursor_visible = cursor_visible;
    draw_when_free();
}

void host_term_bell()
{
    if (!live()) return;
    // Sent with the next frame, or at the next wait. A terminal without a
    // bell (none in its entry) is not rung.
    if (term.output.bells.size() < pending_limit) term.output.bells += term.paint.bel;
}

void host_term_size(int& rows, int& cols)
{
    rows = live() ? term.rows : HOST_ROWS;
    cols = live() ? term.cols : HOST_COLS;
}

int host_term_output_fd() { return live() && output_waiting() ? term.output.fd : -1; }

void host_term_service_output() { draw_when_free(); }

std::vector<HostCellPos> host_render_diff(const HostScreen& prev, const HostScreen& next)
{
    std::vector<HostCellPos> out;
    host_render_diff_into(prev, next, out);
    return out;
}

void host_render_diff_into(const HostScreen& prev, const HostScreen& next, std::vector<HostCellPos>& out)
{
    out.clear();
    for (int r = 0; r < HOST_ROWS; ++r) {
        // Most frames change a row or two: the others are passed over whole.
        if (std::memcmp(prev[r], next[r], sizeof prev[r]) == 0) continue;
        for (int c = 0; c < HOST_COLS; ++c)
            if (!(prev[r][c] == next[r][c])) out.push_back({r, c});
    }
}

bool host_key_waiting() { return !term.key_queue.bytes.empty(); }

std::size_t host_keys_queued() { return term.key_queue.bytes.size(); }

std::uint8_t host_read_key()
{
    if (term.key_queue.bytes.empty()) return 0;
    const std::uint8_t k = term.key_queue.bytes.front();
    term.key_queue.bytes.pop_front();
    return k;
}

void host_key_flush() { term.key_queue = {}; }

void host_push_keys(std::string_view bytes)
{
    term.key_queue.push(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

int host_term_input_fd() { return live() ? term.wake_fd : -1; }

void host_term_service_input()
{
    if (!live()) return;
    const TermEvents ev = take_events();
    if (ev.resized && drain_winch()) take_new_size();
    if (ev.esc_due) esc_timer_ran_out();
    std::string keys;
    bool gone = ev.hung_up && !ev.keys;
    if (ev.keys && !read_keys(keys)) gone = true;
    if (!ev.keys && ev.esc_due) host_keys_time_out(term.keys, keys);
    if (!keys.empty()) host_push_keys(keys);
    if (gone) {
        // Nothing more comes from it, and polling it again would spin.
        term.terminal_lost = true;
        return;
    }
    if (ev.keys || ev.esc_due) arm_esc_timer();
}
