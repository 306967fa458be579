// termios2 apart from <termios.h>, whose names it shares.
#include "pty_speed.h"

#include <asm/termbits.h>
#include <cstdlib>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

// Reads and sets a terminal's speed as a plain number through termios2, and tries on a fresh pty
// whether such a number is kept. pty_set_speed reports no failure, so its effect is known only by
// reading the speed back.
long pty_speed(int fd)
{
    termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    return static_cast<long>(t.c_ospeed);
}

void pty_set_speed(int fd, long bps)
{
    termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return;
    // Clears the output and the input speed field; bits left from the old rate would turn BOTHER
    // into another code.
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CBAUD << IBSHIFT);
    t.c_cflag |= BOTHER | BOTHER << IBSHIFT;
    t.c_ospeed = t.c_ispeed = static_cast<speed_t>(bps);
    ioctl(fd, TCSETS2, &t);
}

bool pty_takes_any_speed()
{
    const int master = posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0) return false;
    const int slave = grantpt(master) == 0 && unlockpt(master) == 0 ? open(ptsname(master), O_RDWR | O_NOCTTY) : -1;
    if (slave < 0) {
        close(master);
        return false;
    }
    // 14400 has no standard constant, so it reads back unchanged only where numbers are kept.
    pty_set_speed(slave, 14400);
    const bool kept = pty_speed(slave) == 14400;
    close(master);
    close(slave);
    return kept;
}
