// Serial devices and the non-blocking byte moves on the caller's line.
#include "host/serial_device.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "host/host.h"

namespace {

// One entry for each device now open; saved means something only when has_termios is true.
struct OpenDevice {
    int fd;
    termios saved;
    bool has_termios;
};
// The serial devices this program opened, owned here: their settings to put
// back, and why the last open failed.
struct SerialDevices {
    std::vector<OpenDevice> open_devices;
    bool restore_installed = false;
    // A later successful open does not reset it.
    int last_open_error = 0;
};
SerialDevices devices;

struct SpeedCode {
    long bps;
    speed_t code;
};
constexpr SpeedCode speeds[] = {
    {50, B50},       {75, B75},       {110, B110},     {134, B134},     {150, B150},
    {200, B200},     {300, B300},     {600, B600},     {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},   {9600, B9600},   {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200},
};

// The standard speed with the smallest difference. On a tie the strict comparison keeps the
// earlier, slower one: 14400 is 4800 away from both 9600 and 19200, and gives 9600.
const SpeedCode& nearest(long bps)
{
    const SpeedCode* best = &speeds[0];
    for (const SpeedCode& s : speeds) {
        long d = s.bps > bps ? s.bps - bps : bps - s.bps;
        long bd = best->bps > bps ? best->bps - bps : bps - best->bps;
        if (d < bd) best = &s;
    }
    return *best;
}

// What the device goes back to: the settings found, never with HUPCL.
void put_back(const OpenDevice& d)
{
    if (!d.has_termios) return;
    termios t = d.saved;
    // With HUPCL set, the last close would drop DTR and hang up the caller.
    t.c_cflag &= ~static_cast<tcflag_t>(HUPCL);
    tcsetattr(d.fd, TCSANOW, &t);
}

// Closed devices have left the list, so a descriptor number used again for something else is not
// touched.
void restore_all()
{
    for (const OpenDevice& d : devices.open_devices) put_back(d);
}

} // namespace

int host_serial_open_error() { return devices.last_open_error; }

int host_serial_open(const std::string& path)
{
    // O_NOCTTY keeps the device from becoming the controlling terminal; O_NONBLOCK lets the open
    // return without waiting for a carrier.
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        devices.last_open_error = errno;
        return -1;
    }
    OpenDevice d {fd, {}, false};
    // What is not a terminal is still opened and listed, but with has_termios false, so put_back
    // passes over it.
    if (tcgetattr(fd, &d.saved) == 0) {
        d.has_termios = true;
        termios t = d.saved;
        cfmakeraw(&t);
        // cfmakeraw leaves stop bits, hardware flow control and HUPCL as they were, so they are
        // cleared here.
        t.c_cflag &= ~static_cast<tcflag_t>(HUPCL | CRTSCTS | CSTOPB | PARENB | CSIZE);
        t.c_cflag |= CS8 | CREAD | CLOCAL;
        t.c_cc[VMIN] = 1;
        t.c_cc[VTIME] = 0;
        tcsetattr(fd, TCSANOW, &t);
        int bits = TIOCM_DTR | TIOCM_RTS;
        ioctl(fd, TIOCMBIS, &bits); // a pty has no modem lines; that is fine
    }
    devices.open_devices.push_back(d);
    if (!devices.restore_installed) {
        // Once is enough: restore_all walks whatever the list holds when it runs.
        devices.restore_installed = true;
        host_add_restore(restore_all);
    }
    return fd;
}

void host_serial_close(int fd)
{
    for (auto it = devices.open_devices.begin(); it != devices.open_devices.end(); ++it) {
        if (it->fd != fd) continue;
        // close() of a tty waits for its output to go out, up to half a
        // minute; the door's bounded drain has already given up on it.
        if (host_serial_out_queue(fd) > 0) tcflush(fd, TCOFLUSH);
        // The settings must go back while fd is still open.
        put_back(*it);
        devices.open_devices.erase(it);
        break;
    }
    // Also reached for a descriptor that is not in the list; it is just closed.
    close(fd);
}

long host_serial_nearest_speed(long bps) { return nearest(bps).bps; }

namespace {

// A receiver keeps step with a sender up to a few percent apart.
bool close_enough(long got, long wanted)
{
    const long off = got > wanted ? got - wanted : wanted - got;
    // Multiplying by 50 tests for 2% without fractions: for 28800 the rate may be off by 576. A
    // rate of 0, a refused call, fails first.
    return got > 0 && off * 50 <= wanted;
}

long set_standard_speed(int fd, const SpeedCode& s)
{
    termios t {};
    if (tcgetattr(fd, &t) != 0) return 0;
    cfsetispeed(&t, s.code);
    cfsetospeed(&t, s.code);
    tcsetattr(fd, TCSANOW, &t);
    return s.bps;
}

} // namespace

long host_serial_set_speed(int fd, long bps)
{
    const SpeedCode& standard = nearest(bps);
    // A descriptor that is no terminal also goes this way, and gets 0 from the failed tcgetattr.
    if (standard.bps == bps || !host_line_is_tty(fd)) return set_standard_speed(fd, standard);
    const long other = host_serial_set_other_speed(fd, bps);
    if (close_enough(other, bps)) return other;
    // Also replaces a rate the driver did set but too far off: for 14400 the line ends at 9600,
    // and that is what the caller is told.
    return set_standard_speed(fd, standard);
}

void host_serial_set_frame(int fd, std::uint8_t lcr)
{
    termios t {};
    if (tcgetattr(fd, &t) != 0) return;
    constexpr tcflag_t sizes[4] = {CS5, CS6, CS7, CS8};
    // The old frame's bits go first, or its parity and size would mix with the new ones.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | PARODD | CMSPAR);
    t.c_cflag |= sizes[lcr & 0x03];
    if (lcr & 0x04) t.c_cflag |= CSTOPB;
    if (lcr & 0x08) {
        t.c_cflag |= PARENB;
        // PARENB alone means even parity. For example 1Ah gives seven data bits, even parity and
        // one stop bit. With CMSPAR added, PARODD means a mark bit and its absence a space bit.
        if (!(lcr & 0x10)) t.c_cflag |= PARODD;
        if (lcr & 0x20) t.c_cflag |= CMSPAR;
    }
    tcsetattr(fd, TCSANOW, &t);
}

int host_serial_out_queue(int fd)
{
    int n = 0;
    if (ioctl(fd, TIOCOUTQ, &n) != 0) return -1;
    return n;
}

ModemLines (*host_modem_lines_seam)(int fd) = nullptr;

ModemLines host_modem_lines(int fd)
{
    if (host_modem_lines_seam) return host_modem_lines_seam(fd);
    int bits = 0;
    // The default result has present false, which tells the caller that dcd and cts say nothing
    // here.
    if (ioctl(fd, TIOCMGET, &bits) != 0) return {};
    return {true, (bits & TIOCM_CAR) != 0, (bits & TIOCM_CTS) != 0};
}

bool host_line_is_tty(int fd) { return isatty(fd) == 1; }

bool host_line_is_socket(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISSOCK(st.st_mode);
}

bool host_line_is_pipe(int fd)
{
    struct stat st {};
    return fstat(fd, &st) == 0 && S_ISFIFO(st.st_mode);
}

int host_line_reopen(int fd)
{
    const int flags = fcntl(fd, F_GETFL);
    if (flags < 0) return -1;
    const std::string self = "/proc/self/fd/" + std::to_string(fd);
    // Opening through /proc makes a new open file with its own flags; dup would share them, and
    // O_NONBLOCK would then reach the other holders too. A socket cannot be opened this way and
    // gives -1.
    return open(self.c_str(), (flags & O_ACCMODE) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
}
