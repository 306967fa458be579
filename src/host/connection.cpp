// The inherited connection as a FOSSIL driver: host_int14.
#include "host/connection.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "host/caller_line.h"
#include "host/host.h"
#include "host/serial_device.h"
#include "host/telnet_line.h"
#include "host/terminal.h"

namespace {

constexpr std::size_t in_capacity = 4096;
// A status (03h) asked this often without the line being serviced reads it:
// a door that neither sends nor waits still sees its input. Counting keeps
// the clock out of the status.
constexpr unsigned stale_looks = 4096;
// Telnet answers the caller's negotiation on its own, beside the door's
// output, which stops at out_capacity. A caller that keeps negotiating while
// it reads nothing would make the answers pile up without end: past this
// much unsent output beyond a full buffer the caller counts as gone.
constexpr std::size_t answers_limit = 16 * host_line_out_capacity;

struct SavedTty {
    int fd = -1;
    termios settings {};
};

struct Connection {
    bool taken = false;
    int port = 0; // DX it was taken for
    bool usable = false;
    CallerLine line;
    bool owns_fd = false; // a DEVICEn opened here
    unsigned looks = 0; // statuses since the last service
    SavedTty tty_in, tty_out;
    int given_in = -1, given_out = -1; // the descriptors the BBS handed over
    int own_in = -1, own_out = -1;     // the door's own open files on them
    int in_flags = -1, out_flags = -1; // of a given one made non-blocking
    std::size_t out_capacity = host_line_out_capacity;
    // The received bytes not yet taken are in[in_head, in_tail): the line
    // is read straight into the room behind them.
    std::array<std::uint8_t, in_capacity> in;
    std::size_t in_head = 0;
    std::size_t in_tail = 0;
    std::string telnet_data; // a telnet line's data, on its way into in
    std::string out_buf;
    std::size_t out_head = 0;
};

// The driver: where the connection is, and the connection once taken.
struct Driver {
    ConnectionOptions options;
    bool restore_installed = false;
    bool deinitialised = false; // after 05h only 04h takes the connection again
    long rate_meant = 0;        // for the next 00h only (host_int14_rate_meant)
    Connection conn;
};
Driver driver;
Connection& conn = driver.conn;
ConnectionOptions& options = driver.options;
// The connection's buffer, as big as its kind of line makes sense of.
std::size_t& out_capacity = conn.out_capacity;

std::size_t in_count() { return conn.in_tail - conn.in_head; }
std::size_t out_count() { return conn.out_buf.size() - conn.out_head; }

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

// The descriptor the door moves bytes on. Its moves never block, yet the
// open file the BBS handed over keeps its flags, since a door that is
// killed cannot put them back and the BBS (or the next door) would find
// its line non-blocking: a socket is used as it is (its moves say
// MSG_DONTWAIT); a terminal or a pipe is opened again as a file of the
// door's own. Only where that open fails is the BBS's file made
// non-blocking, and its flags go back at the end.
int nonblocking_end(int given, int& own, int& saved_flags)
{
    if (host_line_is_socket(given)) return given;
    if (host_line_is_tty(given) || host_line_is_pipe(given)) own = host_line_reopen(given);
    if (own >= 0) return own;
    set_nonblocking(given, saved_flags);
    return given;
}

void lose_line()
{
    caller_line_lose(conn.line);
    conn.out_buf.clear();
    conn.out_head = 0;
}

// Returns how many bytes the line took.
std::size_t flush_out()
{
    if (out_count() == 0) return 0;
    iovec piece {conn.out_buf.data() + conn.out_head, out_count()};
    const std::size_t moved = caller_line_move_out(conn.line, &piece, 1);
    conn.out_head += moved;
    if (conn.out_head == conn.out_buf.size()) {
        conn.out_buf.clear();
        conn.out_head = 0;
    }
    if (conn.line.dead) lose_line();
    return moved;
}

// Only what fits is taken: the rest waits in the kernel, which holds the
// caller back, so no typed byte is lost. Telnet never makes more data bytes
// than it was given.
std::size_t in_room() { return conn.line.dead ? 0 : in_capacity - in_count(); }

// The bytes not yet taken moved to the front, so that the whole room is
// behind them.
void gather_input()
{
    if (conn.in_head == 0) return;
    std::memmove(conn.in.data(), conn.in.data() + conn.in_head, in_count());
    conn.in_tail -= conn.in_head;
    conn.in_head = 0;
}

// A telnet line is read into a chunk, which the filter turns into data and
// answers to the caller's negotiation.
void take_telnet_input()
{
    std::uint8_t chunk[in_capacity];
    iovec piece {chunk, in_room()};
    const std::size_t count = caller_line_move_in(conn.line, &piece, 1);
    if (count == 0) return;
    conn.telnet_data.clear();
    telnet_line_receive(chunk, count, conn.telnet_data, conn.out_buf);
    std::memcpy(conn.in.data() + conn.in_tail, conn.telnet_data.data(), conn.telnet_data.size());
    conn.in_tail += conn.telnet_data.size();
    const std::size_t hard_limit = out_capacity + answers_limit;
    if (out_count() > hard_limit) flush_out();
    if (out_count() > hard_limit) lose_line();
}

// The driver's "interrupt", and the host wait's line service with what
// poll reported: input in when poll said there is some (one read straight
// into the buffer's room: what does not fit, the next poll reports), output
// out, as far as the line goes.
void on_line_events(short in_events, short out_events)
{
    conn.looks = 0;
    caller_line_room_reported(conn.line, out_events);
    if (caller_line_readable(in_events) && in_room() > 0) {
        gather_input();
        if (telnet_line_active()) {
            take_telnet_input();
        } else {
            iovec room {conn.in.data() + conn.in_tail, in_capacity - conn.in_tail};
            conn.in_tail += caller_line_move_in(conn.line, &room, 1);
        }
    }
    flush_out();
    caller_line_trouble_reported(conn.line, in_events, out_events);
    if (conn.line.dead) lose_line();
}

// A service that no poll report called for (a full buffer, a door that
// only asks the status): poll is asked first, so the line is read only
// when there is something to read.
[[gnu::noinline]] void service_now()
{
    on_line_events(in_room() > 0 ? caller_line_input_now(conn.line) : 0, 0);
}

bool wants_output() { return !conn.line.dead && out_count() > 0; }

bool wants_input() { return !conn.line.dead && in_count() < in_capacity; }

void release()
{
    if (!conn.taken) return;
    host_clear_line_watch();
    telnet_line_stop();
    put_back(conn.tty_out);
    put_back(conn.tty_in);
    if (conn.owns_fd) {
        host_serial_close(conn.line.in_fd);
    } else {
        if (conn.own_out >= 0) close(conn.own_out);
        if (conn.own_in >= 0) close(conn.own_in);
        // In the reverse order of taking: stdin and stdout are often one open
        // file, whose flags the second save found already non-blocking.
        if (conn.out_flags >= 0 && conn.given_out != conn.given_in) fcntl(conn.given_out, F_SETFL, conn.out_flags);
        if (conn.in_flags >= 0) fcntl(conn.given_in, F_SETFL, conn.in_flags);
    }
    conn = Connection {};
}

void take(int port)
{
    if (conn.taken && conn.port == port) return;
    if (driver.deinitialised) return;
    release();
    conn.taken = true;
    conn.port = port;
    if (!driver.restore_installed) {
        driver.restore_installed = true;
        host_add_restore(release);
    }

    int in_fd = STDIN_FILENO, out_fd = STDOUT_FILENO;
    int com = port + 1;
    if (com >= 1 && com <= 4 && !options.device[static_cast<std::size_t>(com - 1)].empty()) {
        int fd = host_serial_open(options.device[static_cast<std::size_t>(com - 1)]);
        if (fd < 0) return;
        in_fd = out_fd = fd;
        conn.owns_fd = true;
    } else if (options.handle >= 0) {
        in_fd = out_fd = options.handle;
    }
    if (fcntl(in_fd, F_GETFD) < 0 || fcntl(out_fd, F_GETFD) < 0) {
        conn.owns_fd = false;
        return;
    }
    conn.usable = true;
    if (!conn.owns_fd) {
        make_raw(conn.tty_in, in_fd);
        if (out_fd != in_fd && !host_same_file(in_fd, out_fd)) make_raw(conn.tty_out, out_fd);
        conn.given_in = in_fd;
        conn.given_out = out_fd;
        in_fd = nonblocking_end(conn.given_in, conn.own_in, conn.in_flags);
        out_fd = conn.given_out == conn.given_in ? in_fd
                                                  : nonblocking_end(conn.given_out, conn.own_out, conn.out_flags);
    }
    caller_line_open(conn.line, in_fd, out_fd);
    out_capacity = host_line_is_tty(out_fd) ? host_line_out_capacity : host_stream_out_capacity;
    // Exactly the buffer's size, not the double a growing string would take
    // on its way there (the pages are touched only as output fills them).
    conn.out_buf.reserve(out_capacity);
    if (options.telnet) {
        conn.telnet_data.reserve(in_capacity);
        telnet_line_start(conn.out_buf);
    }
    caller_line_watch(conn.line, wants_output, wants_input, on_line_events);
    service_now();
}

inline bool carrier() { return conn.usable && caller_line_carrier(conn.line); }

inline void refresh_if_stale()
{
    if (conn.usable && ++conn.looks >= stale_looks) service_now();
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

bool full() { return out_count() >= out_capacity; }
bool carrier_step() { return carrier(); }
std::size_t queued_step() { return out_count(); }

CallerLineSteps steps() { return {queued_step, service_now, carrier_step, full, &conn.line}; }

// Waits for a byte, then takes it as host_connection_receive takes one.
bool receive_with_wait(std::uint8_t& c)
{
    while (in_count() == 0) {
        service_now();
        if (in_count() > 0) break;
        if (!carrier() || host_stop_signal_seen()) return false;
        host_wait_line(-1);
    }
    return host_connection_receive(static_cast<std::uint16_t>(conn.port), &c, 1) == 1;
}

void drain() { caller_line_drain(steps()); }

long fossil_code_speed(std::uint8_t al)
{
    constexpr long by_code[8] = {19200, 38400, 300, 600, 1200, 2400, 4800, 9600};
    // The rates that share a code with a slow one, by code.
    constexpr long shared_high[8] = {0, 0, 57600, 76800, 115200, 0, 0, 0};
    const long meant = driver.rate_meant;
    driver.rate_meant = 0;
    const unsigned code = al >> 5;
    return meant != 0 && meant == shared_high[code] ? meant : by_code[code];
}

} // namespace

void host_int14_rate_meant(long rate) { driver.rate_meant = rate; }

bool host_descriptor_open(int fd) { return fd >= 0 && fcntl(fd, F_GETFD) >= 0; }

bool host_is_sysop_terminal(int fd) { return tcgetsid(fd) >= 0 || host_term_uses(fd); }

bool host_descriptor_is_socket(int fd) { return host_line_is_socket(fd); }

void host_connection_configure(const ConnectionOptions& o)
{
    release();
    driver.deinitialised = false;
    options = o;
}

namespace {

// The connection the line's operations are for: taken as any function
// would take it.
bool ours(std::uint16_t dx)
{
    take(static_cast<std::int16_t>(dx));
    return conn.taken && conn.port == static_cast<std::int16_t>(dx) && conn.usable;
}

} // namespace

std::uint16_t host_connection_status(std::uint16_t dx)
{
    take(static_cast<std::int16_t>(dx));
    if (in_count() == 0) refresh_if_stale();
    return status();
}

void host_connection_send_run(std::uint16_t dx, const std::uint8_t* bytes, std::size_t count)
{
    if (count == 0 || !ours(dx)) return;
    while (count > 0) {
        if (full() && !caller_line_wait_for_room(steps())) return;
        if (conn.line.dead) return;
        // What fits before the buffer is full (telnet may double each byte).
        std::size_t room = out_capacity - out_count();
        if (telnet_line_active()) room = (room + 1) / 2;
        const std::size_t take = std::min(room, count);
        if (telnet_line_active())
            telnet_line_send(bytes, take, conn.out_buf);
        else
            conn.out_buf.append(reinterpret_cast<const char*>(bytes), take);
        bytes += take;
        count -= take;
        if (full()) service_now();
    }
}

std::size_t host_connection_receive(std::uint16_t dx, std::uint8_t* bytes, std::size_t size)
{
    take(static_cast<std::int16_t>(dx));
    if (in_count() == 0) refresh_if_stale();
    if (in_count() == 0) {
        // A line that is gone reads as ready, and 02h then gives nothing:
        // the door takes a NUL and meets its carrier check.
        if (!conn.usable || carrier() || size == 0) return 0;
        bytes[0] = 0;
        return 1;
    }
    const std::size_t taken = std::min(size, in_count());
    std::memcpy(bytes, conn.in.data() + conn.in_head, taken);
    conn.in_head += taken;
    // An empty buffer starts again at its front.
    if (conn.in_head == conn.in_tail) conn.in_head = conn.in_tail = 0;
    return taken;
}

bool host_connection_receive_char(std::uint16_t dx, std::uint8_t& c)
{
    take(static_cast<std::int16_t>(dx));
    return receive_with_wait(c);
}

std::size_t host_connection_room(std::uint16_t dx)
{
    if (!ours(dx) || conn.line.dead) return out_capacity; // bytes are dropped: nothing to wait for
    const std::size_t room = out_capacity - std::min(out_capacity, out_count());
    return telnet_line_active() ? room / 2 : room;
}

void host_connection_make_room(std::uint16_t dx)
{
    if (!ours(dx)) return;
    service_now();
    caller_line_wait_for_room(steps());
}

void host_connection_hand_over(std::uint16_t dx)
{
    if (ours(dx)) flush_out();
}

void host_int14(Regs& r)
{
    const std::uint8_t fn = reg_hi(r.ax);
    if (fn == FOSSIL_INIT) driver.deinitialised = false;
    // Deinitialising a connection not yet taken must not take it (the door
    // deinitialises before it initialises).
    if (fn != FOSSIL_DEINIT) take(static_cast<std::int16_t>(r.dx));
    std::uint8_t al = reg_lo(r.ax);
    switch (fn) {
    case FOSSIL_SET_SPEED:
        // A DEVICEn is the sysop's serial device (or a modem emulator's pty
        // standing in for one); an inherited line only where it is a real
        // serial port: a BBS's pty, pipe or socket has no speed to set.
        if (conn.usable && (conn.owns_fd || conn.line.modem))
            host_serial_set_speed(conn.line.in_fd, fossil_code_speed(al));
        r.ax = status();
        break;
    case FOSSIL_SEND:
        host_connection_send_run(r.dx, &al, 1);
        r.ax = status();
        break;
    case FOSSIL_RECEIVE: {
        std::uint8_t c = 0;
        r.ax = host_connection_receive_char(r.dx, c) ? reg_pair(0, c) : reg_pair(FOSSIL_TIMEOUT, 0);
        break;
    }
    case FOSSIL_STATUS: r.ax = host_connection_status(r.dx); break;
    case FOSSIL_INIT:
        r.ax = conn.usable ? FOSSIL_SIGNATURE : 0;
        r.bx = 0x050A; // revision 5, highest function served 0Ah
        break;
    case FOSSIL_DEINIT:
        release();
        driver.deinitialised = true;
        break;
    case FOSSIL_DRAIN:
        if (conn.usable) drain();
        break;
    case FOSSIL_PURGE_OUTPUT:
        conn.out_buf.clear();
        conn.out_head = 0;
        break;
    case FOSSIL_PURGE_INPUT:
        conn.in_head = conn.in_tail = 0;
        break;
    default: break;
    }
}
