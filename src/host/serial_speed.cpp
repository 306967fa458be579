// Line speeds the standard speed constants do not name (14400, 28800, ...):
// Linux sets any rate through termios2 and BOTHER. Apart from
// serial_device.cpp because <asm/termbits.h> and <termios.h> declare the
// same names.
#include <asm/termbits.h>
#include <sys/ioctl.h>

#include "host/serial_device.h"

long host_serial_set_other_speed(int fd, long bps)
{
    termios2 t {};
    if (ioctl(fd, TCGETS2, &t) != 0) return 0;
    // The input speed the same as the output speed, both given as numbers.
    t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | CBAUD << IBSHIFT);
    t.c_cflag |= BOTHER | BOTHER << IBSHIFT;
    t.c_ospeed = static_cast<speed_t>(bps);
    t.c_ispeed = static_cast<speed_t>(bps);
    if (ioctl(fd, TCSETS2, &t) != 0) return 0;
    // What the driver made of it: a real port's clock may give a rate a
    // little off the one asked for, and a driver that cannot do the rate
    // keeps another; either way it reports the rate it set.
    termios2 now {};
    if (ioctl(fd, TCGETS2, &now) != 0) return 0;
    return static_cast<long>(now.c_ospeed);
}
