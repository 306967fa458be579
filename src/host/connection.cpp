// The inherited connection as a FOSSIL driver: host_int14.
#include "host/connection.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "host/host.h"
#include "host/serial_device.h"
#include "host/telnet_line.h"
#include "host/terminal.h"

namespace {

constexpr std::size_t in_capacity = 4096;
constexpr std::size_t out_capacity = host_line_out_capacity;
constexpr int wait_bound_ms = 100;      // modem lines have no poll event
constexpr int lines_refresh_ms = 20;    // how old a DCD reading may be
constexpr std::int64_t drain_give_up_ms = 10000;
// Telnet answers the caller's negotiation on its own, beside the door's
// output, which stops at out_capacity. A caller that keeps negotiating while
// it reads nothing would make the answers pile up without end: past this
// much unsent output the caller counts as gone.
constexpr std::size_t out_hard_limit = 16 * out_capacity;

struct SavedTty {
    int fd = -1;
    termios settings {};
};

struct Connection {
    bool taken = false;
    int port = 0; // DX it was taken for
    bool usable = false;
    int in_fd = -1;
    int out_fd = -1;
    bool owns_fd = false; // a DEVICEn opened here
    bool serial = false;  // has modem lines: speed and DCD apply
    bool dead = false;
    bool plain = false; // usable, without telnet: output bytes go out as they are
    ModemLines lines;
    std::int64_t lines_at = -1000000;
    SavedTty tty_in, tty_out;
    int in_flags = -1, out_flags = -1;
    std::string in_buf;
    std::size_t in_head = 0;
    std::string out_buf;
    std::size_t out_head = 0;
    bool out_blocked = false;
};

ConnectionOptions options;
Connection conn;
bool restore_installed = false;
bool deinitialised = false; // after 05h only 04h takes the connection again

std::size_t in_count() { return conn.in_buf.size() - conn.in_head; }
// Bytes the quick 01h queued (host_quick_line.out) follow everything in
// out_buf. Every general step moves them there first (settle), so only the
// quick path ever sees out_len above 0.
HostQuickLine& quick = host_quick_line;
std::size_t out_count() { return conn.out_buf.size() - conn.out_head + quick.out_len; }

void settle()
{
    if (quick.out_len == 0) return;
    conn.out_buf.append(quick.out.data(), quick.out_len);
    quick.out_len = 0;
}

// The quick line, after a general step: answered there only while the
// connection is usable, alive and without modem lines (its status then
// needs no clock and no ioctl).
void publish()
{
    quick.port = conn.taken && conn.usable && !conn.dead && !conn.serial ? conn.port : host_quick_no_port;
    quick.plain = conn.plain;
    quick.in_waiting = in_count() > 0;
    quick.out_queued = static_cast<std::uint32_t>(conn.out_buf.size() - conn.out_head);
}

void make_raw(SavedTty& saved, int fd)
{
    if (!host_line_is_tty(fd) || tcgetattr(fd, &saved.settings) != 0) return;
    saved.fd = fd;
    termios t = saved.settings;
    // Some BBSes hand over a cooked pty with echo on: the door wants every
    // byte as it comes and echoes by itself.
    t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                        IXON | IXOFF);
    t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
    t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &t);
}

void put_back(SavedTty& saved)
{
    if (saved.fd >= 0) tcsetattr(saved.fd, TCSANOW, &saved.settings);
    saved.fd = -1;
}

void set_nonblocking(int fd, int& saved_flags)
{
    saved_flags = fcntl(fd, F_GETFL);
    if (saved_flags >= 0) fcntl(fd, F_SETFL, saved_flags | O_NONBLOCK);
}

void lose_line()
{
    conn.dead = true;
    quick.out_len = 0;
    conn.out_buf.clear();
    conn.out_head = 0;
    // Nothing more will come: a dead descriptor must not wake every wait.
    host_clear_line_watch();
}

// Returns how many bytes the line took.
std::size_t flush_out()
{
    if (conn.dead || conn.out_blocked || out_count() == 0) return 0;
    iovec piece {conn.out_buf.data() + conn.out_head, out_count()};
    LineMove m = host_line_write(conn.out_fd, &piece, 1);
    conn.out_head += m.count;
    if (conn.out_head == conn.out_buf.size()) {
        conn.out_buf.clear();
        conn.out_head = 0;
    }
    if (m.state == LineState::would_block) conn.out_blocked = true;
    if (m.state == LineState::closed) lose_line();
    return m.count;
}

void read_in()
{
    std::uint8_t chunk[4096];
    for (int round = 0; round < 8 && !conn.dead; ++round) {
        // Only what fits is taken: the rest waits in the kernel, which holds
        // the caller back, so no typed byte is lost. Telnet never makes
        // more data bytes than it was given.
        std::size_t room = in_capacity - std::min(in_capacity, in_count());
        if (room == 0) return;
        LineMove m = host_line_read(conn.in_fd, chunk, std::min(room, sizeof chunk));
        if (m.state == LineState::closed) {
            lose_line();
            return;
        }
        if (m.count == 0) return;
        telnet_line_receive(chunk, m.count, conn.in_buf, conn.out_buf);
        if (out_count() > out_hard_limit) flush_out();
        if (out_count() > out_hard_limit) {
            lose_line();
            return;
        }
        if (m.count < std::min(room, sizeof chunk)) return;
    }
}

// The driver's "interrupt": input in, output out, as far as the line goes.
[[gnu::noinline]] void service_now()
{
    quick.looks = 0;
    if (conn.dead) return;
    read_in();
    flush_out();
}

bool wants_output()
{
    settle();
    publish();
    return !conn.dead && out_count() > 0;
}

bool wants_input() { return !conn.dead && in_count() < in_capacity; }

void on_line_events(short in_events, short out_events)
{
    settle();
    if ((out_events & POLLOUT) != 0) conn.out_blocked = false;
    service_now();
    // What was still readable is in the buffer now; the hang-up stands.
    if (((in_events | out_events) & (POLLHUP | POLLERR | POLLNVAL)) != 0 && !conn.dead) lose_line();
    publish();
}

void watch_line()
{
    HostLineWatch w;
    w.in_fd = conn.in_fd;
    w.out_fd = conn.out_fd;
    w.wants_output = wants_output;
    w.wants_input = wants_input;
    w.service = on_line_events;
    host_set_line_watch(w);
}

void release()
{
    if (!conn.taken) return;
    host_clear_line_watch();
    telnet_line_stop();
    put_back(conn.tty_out);
    put_back(conn.tty_in);
    if (conn.owns_fd) {
        host_serial_close(conn.in_fd);
    } else {
        // In the reverse order of taking: stdin and stdout are often one open
        // file, whose flags the second save found already non-blocking.
        if (conn.out_flags >= 0 && conn.out_fd != conn.in_fd) fcntl(conn.out_fd, F_SETFL, conn.out_flags);
        if (conn.in_flags >= 0) fcntl(conn.in_fd, F_SETFL, conn.in_flags);
    }
    conn = Connection {};
    quick.out_len = 0;
    quick.looked = false;
    publish();
}

void take(int port)
{
    if (conn.taken && conn.port == port) return;
    if (deinitialised) return;
    release();
    conn.taken = true;
    conn.port = port;
    if (!restore_installed) {
        restore_installed = true;
        host_add_restore(release);
    }

    int com = port + 1;
    if (com >= 1 && com <= 4 && !options.device[static_cast<std::size_t>(com - 1)].empty()) {
        int fd = host_serial_open(options.device[static_cast<std::size_t>(com - 1)]);
        if (fd < 0) return;
        conn.in_fd = conn.out_fd = fd;
        conn.owns_fd = true;
    } else if (options.handle >= 0) {
        conn.in_fd = conn.out_fd = options.handle;
    } else {
        conn.in_fd = STDIN_FILENO;
        conn.out_fd = STDOUT_FILENO;
    }
    if (fcntl(conn.in_fd, F_GETFD) < 0 || fcntl(conn.out_fd, F_GETFD) < 0) {
        conn.in_fd = conn.out_fd = -1;
        conn.owns_fd = false;
        return;
    }
    conn.usable = true;
    if (!conn.owns_fd) {
        make_raw(conn.tty_in, conn.in_fd);
        if (conn.out_fd != conn.in_fd && !host_same_file(conn.in_fd, conn.out_fd))
            make_raw(conn.tty_out, conn.out_fd);
        set_nonblocking(conn.in_fd, conn.in_flags);
        if (conn.out_fd != conn.in_fd) set_nonblocking(conn.out_fd, conn.out_flags);
    }
    conn.lines = host_modem_lines(conn.in_fd);
    conn.lines_at = host_now_ms();
    conn.serial = conn.lines.present;
    if (options.telnet) telnet_line_start(conn.out_buf);
    conn.plain = !telnet_line_active();
    watch_line();
    service_now();
}

[[gnu::noinline]] bool modem_carrier()
{
    std::int64_t now = host_now_ms();
    if (now - conn.lines_at >= lines_refresh_ms) {
        conn.lines = host_modem_lines(conn.in_fd);
        conn.lines_at = now;
    }
    return conn.lines.dcd;
}

inline bool carrier()
{
    if (!conn.usable || conn.dead || host_hangup_seen()) return false;
    return !conn.serial || modem_carrier();
}

inline void refresh_if_stale()
{
    if (conn.usable && ++quick.looks >= host_quick_looks) service_now();
}

inline std::uint16_t status()
{
    std::uint8_t ah = 0;
    bool up = carrier();
    // A line that is gone reads as ready, as a hung-up descriptor does; 02h
    // then answers at once (time-out) and the door meets its carrier check.
    if (in_count() > 0 || (conn.usable && !up)) ah |= FOSSIL_DATA_READY;
    if (out_count() < out_capacity) ah |= FOSSIL_ROOM;
    if (out_count() == 0) ah |= FOSSIL_OUT_EMPTY;
    std::uint8_t al = FOSSIL_ALWAYS;
    if (up) al |= FOSSIL_CARRIER;
    return reg_pair(ah, al);
}

[[gnu::noinline]] void send_with_wait(std::uint8_t c)
{
    if (!conn.usable) return;
    while (out_count() >= out_capacity) {
        service_now();
        if (out_count() < out_capacity) break;
        // A line that is gone takes nothing more; the door sees the carrier.
        // A stop signal ends the door at its next console step.
        if (!carrier() || host_stop_signal_seen()) return;
        host_wait_line(wait_bound_ms);
    }
    if (conn.dead) return;
    if (telnet_line_active())
        telnet_line_send(&c, 1, conn.out_buf);
    else
        conn.out_buf.push_back(static_cast<char>(c));
    if (out_count() >= out_capacity) service_now();
}

bool receive_with_wait(std::uint8_t& c)
{
    while (in_count() == 0) {
        service_now();
        if (in_count() > 0) break;
        if (!carrier() || host_stop_signal_seen()) return false;
        host_wait_line(wait_bound_ms);
    }
    c = static_cast<std::uint8_t>(conn.in_buf[conn.in_head++]);
    if (conn.in_head == conn.in_buf.size()) {
        conn.in_buf.clear();
        conn.in_head = 0;
    } else if (conn.in_head >= in_capacity) {
        // A caller who keeps typing never empties it: keep it bounded.
        conn.in_buf.erase(0, conn.in_head);
        conn.in_head = 0;
    }
    return true;
}

// Returns when the buffer is handed to the line, the line is gone, or it
// took nothing for drain_give_up_ms: a dead line never keeps a node.
void drain()
{
    std::size_t last = out_count();
    std::int64_t give_up = host_now_ms() + drain_give_up_ms;
    for (;;) {
        service_now();
        std::size_t left = out_count();
        if (left == 0 || !carrier() || host_stop_signal_seen()) break;
        if (left < last) {
            last = left;
            give_up = host_now_ms() + drain_give_up_ms;
        } else if (host_now_ms() >= give_up) {
            break;
        }
        host_wait_line(wait_bound_ms);
    }
    if (!conn.serial || conn.dead) return;
    int queued = host_serial_out_queue(conn.out_fd);
    give_up = host_now_ms() + drain_give_up_ms;
    while (queued > 0 && carrier() && !host_stop_signal_seen() && host_now_ms() < give_up) {
        host_delay(20);
        int now_queued = host_serial_out_queue(conn.out_fd);
        if (now_queued < queued) give_up = host_now_ms() + drain_give_up_ms;
        queued = now_queued;
    }
}

long fossil_code_speed(std::uint8_t al)
{
    constexpr long by_code[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
    return by_code[al >> 5];
}

} // namespace

bool host_descriptor_open(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) >= 0; }

bool host_is_sysop_terminal(int fd) { return tcgetsid(fd) >= 0 || host_term_uses(fd); }

bool host_descriptor_is_socket(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

void host_connection_configure(const ConnectionOptions& o)
{
    release();
    deinitialised = false;
    options = o;
}

namespace {

[[gnu::noinline]] void dispatch(Regs& r)
{
    std::uint8_t fn = reg_hi(r.ax);
    if (fn == 0x04) deinitialised = false;
    // Deinitialising a connection not yet taken must not take it (the door
    // deinitialises before it initialises).
    if (fn != 0x05) take(static_cast<std::int16_t>(r.dx));
    std::uint8_t al = reg_lo(r.ax);
    switch (fn) {
    case 0x00:
        if (conn.usable && conn.serial) host_serial_set_speed(conn.in_fd, fossil_code_speed(al));
        r.ax = status();
        break;
    case 0x01:
        send_with_wait(al);
        r.ax = status();
        break;
    case 0x02: {
        std::uint8_t c = 0;
        if (receive_with_wait(c))
            r.ax = reg_pair(0, c);
        else
            r.ax = reg_pair(FOSSIL_TIMEOUT, 0);
        break;
    }
    case 0x03:
        if (in_count() == 0) refresh_if_stale();
        r.ax = status();
        break;
    case 0x04:
        r.ax = conn.usable ? FOSSIL_SIGNATURE : 0;
        r.bx = 0x050A; // revision 5, highest function served 0Ah
        break;
    case 0x05:
        release();
        deinitialised = true;
        break;
    case 0x08:
        if (conn.usable) drain();
        break;
    case 0x09:
        conn.out_buf.clear();
        conn.out_head = 0;
        break;
    case 0x0A:
        conn.in_buf.clear();
        conn.in_head = 0;
        break;
    default: break;
    }
}

[[gnu::noinline]] void serve(Regs& r)
{
    settle();
    std::uint8_t fn = reg_hi(r.ax);
    // The two functions called for every byte of a display file come first,
    // on a connection already taken, without the general dispatch.
    if (conn.taken && conn.port == static_cast<std::int16_t>(r.dx)) {
        if (fn == 0x03) {
            if (quick.looked && out_count() > 0) {
                // The door has started to wait for input.
                if (flush_out() > 0) host_let_line_move();
            } else if (in_count() == 0)
                refresh_if_stale();
            quick.looked = true;
            r.ax = status();
            return;
        }
        if (fn == 0x01) {
            quick.looked = false;
            send_with_wait(reg_lo(r.ax));
            r.ax = status();
            return;
        }
    }
    dispatch(r);
}

} // namespace

HostQuickLine host_quick_line;

void host_int14_general(Regs& r)
{
    serve(r);
    publish();
}

void host_int14(Regs& r) { host_int14_inline(r); }

void host_int14_send_run(std::uint16_t dx, const std::uint8_t* bytes, std::size_t count)
{
    if (count > 0) quick.looked = false;
    while (count > 0) {
        // The room the quick 01h would find byte after byte.
        std::size_t room = 0;
        if (quick.port == static_cast<std::int16_t>(dx) && quick.plain) {
            const std::size_t held = quick.out_queued + quick.out_len;
            if (held + 1 < out_capacity)
                room = std::min(quick.out.size() - quick.out_len, out_capacity - 1 - held);
        }
        if (room == 0) {
            Regs r;
            r.ax = reg_pair(0x01, *bytes);
            r.dx = dx;
            host_int14_general(r);
            ++bytes;
            --count;
            continue;
        }
        const std::size_t take = std::min(room, count);
        std::memcpy(quick.out.data() + quick.out_len, bytes, take);
        quick.out_len += static_cast<std::uint32_t>(take);
        bytes += take;
        count -= take;
    }
}
