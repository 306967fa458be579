// A pty's line speed as the kernel keeps it, read as a number (termios2),
// so that a rate without a standard speed constant shows as itself.
#pragma once

// The output speed in bits per second; 0 when it cannot be read.
long pty_speed(int fd);
// Sets the speed as a standard constant would (B50 and the like are
// numbers here too): what the test starts each case from.
void pty_set_speed(int fd, long bps);
// Whether this kernel's ptys keep a rate given as a number (BOTHER): where
// they refuse it, a driver falls back to the nearest standard speed.
bool pty_takes_any_speed();
