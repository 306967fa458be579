// A serial port's carrier watched without a timer: poll() has no event for
// DCD, so one thread blocks in the driver's own wait for a change of DCD
// (TIOCMIWAIT) and wakes the host wait through a descriptor that the wait
// polls beside the line. The door's waits then need no timer for the
// carrier at all.
//
// Principles of operation
// - One port at a time: the one the host wait watches. Started when the
//   wait is given a line whose carrier poll cannot report, stopped when the
//   wait lets go of it (the line closed or lost) and by a restore step at
//   the door's end.
// - The thread waits, reads the modem lines and writes to its eventfd, and
//   nothing else: it never touches the door's state, allocates nothing and
//   takes no lock, so the door may fork beside it (the page alert's
//   watcher). The eventfd is close-on-exec.
// - It tells the wait when DCD may have changed: once as it starts (a change
//   before its first look is not lost), then after every change the driver
//   reports. The wait then reads the carrier afresh.
// - A driver without the wait (a pty, most USB adapters) refuses it at once
//   (EINVAL, ENOTTY): the thread says so and ends, and from then on the
//   host wait looks at that port's carrier once a second.
// - Every signal is blocked in the thread but one, kept for stopping it; that
//   one is blocked everywhere else, so neither the door's stop signals go
//   there nor does a stop cut a wait of the door's. Stopping: a flag, then
//   that signal (its handler does nothing and is installed without
//   SA_RESTART, so the driver's wait ends with EINTR), sent again until the
//   thread has ended.
//
// Operations
//   host_carrier_watch_start(fd)   watch fd's DCD (nothing when already)
//   host_carrier_watch_stop()      end the watch, the thread joined
//   host_carrier_watch_fd()        what the wait polls for it; -1: none
//   host_carrier_watch_take()      after poll reported it readable
//   host_carrier_watched(fd)       the driver reports fd's changes: no look
//   host_carrier_changed_at()      when the wait last took a change
#pragma once

#include <cstdint>

void host_carrier_watch_start(int fd);
void host_carrier_watch_stop();
int host_carrier_watch_fd();
// Takes the thread's word away; a driver that refused the wait ends the
// watch here, and the port's carrier is looked at once a second.
void host_carrier_watch_take();
// True while the thread waits in the driver for fd's changes; false for any
// other descriptor, and once the driver refused the wait.
bool host_carrier_watched(int fd);
// host_now_ms() when the wait last took a change from the thread (-1:
// never): a reading of the modem lines from before then is stale.
std::int64_t host_carrier_changed_at();

// Test seam: the driver's wait for a change of DCD on fd (TIOCMIWAIT); 0
// after a change, -1 with errno. Called on the watcher thread; a stand-in
// must end with EINTR when the thread is stopped (a blocking poll() does).
extern int (*host_dcd_change_wait)(int fd);
