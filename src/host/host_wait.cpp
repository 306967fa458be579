// The one wait: ppoll() on the keyboard and the caller's line, with the
// blocked signals let through only here.
#include <cerrno>
#include <csignal>
#include <ctime>
#include <iterator>
#include <poll.h>

#include "host/carrier_watch.h"
#include "host/console_server.h"
#include "host/host.h"
#include "host/serial_device.h"
#include "host/terminal.h"

namespace {

// The wait's own record, owned here: what it watches on the line, what its
// last rounds found, and the test builds' virtual clock.
struct HostWait {
    HostLineWatch line_watch;
    // Only the door's stop signals (SIGINT, SIGTERM, SIGHUP) have handlers, so a
    // wait they cut short means the program is about to end.
    bool stop_signal_in_wait = false;
    // The line reported a hang-up (or an error) to a wait: sleeps end early, so
    // that the door meets its carrier test at once instead of after the sleep.
    bool line_trouble = false;
    // A process forked off the door (the page alert's watcher) serves nothing.
    bool apart_from_the_door = false;
    // The line was found gone outside a wait (a write, or a read between
    // waits): nothing will wake the next wait for it, so that one returns at
    // once and the door meets the hang-up.
    bool lost_since_last_wait = false;
    void (*idle_hook)() = nullptr;
    bool fast_waits = false;
    // With a bound (CORVCHAT_FAST_MS), delays are virtual only until that much
    // virtual time has passed: a test runs quickly up to the moment it acts in,
    // then the door keeps real time around it. Negative: no bound.
    std::int64_t fast_bound_ms = -1;
    bool fast_key_waits = false;
    std::int64_t fast_key_step_ms = 0;
    std::int64_t virtual_ms = 0;
};
HostWait waits;

// One ppoll() round over the keyboard, the line (and its carrier watch) and
// the console's socket and its clients; ms < 0 waits unbounded.
// The keyboard is always read into its queue (a sleeping door still sees the
// sysop's key afterwards). The line is always watched too: its service moves
// received bytes into the back end's buffer and queued bytes out, so a door
// that sleeps or pages keeps its output flowing and sees a hang-up at once.
// An output side apart from the input side is polled even with nothing to
// send, for the POLLERR/POLLHUP of a reader that went away. A loss found in
// this wait's services was seen by this wait.
bool poll_once(int ms)
{
    pollfd fds[5 + 1 + host_console_max_clients];
    int n = 0;
    int key_slot = -1, in_slot = -1, out_slot = -1, screen_slot = -1, carrier_slot = -1;
    int key_fd = host_term_input_fd();
    if (key_fd >= 0) {
        key_slot = n;
        fds[n++] = {key_fd, POLLIN, 0};
    }
    int screen_fd = host_term_output_fd();
    if (screen_fd >= 0) {
        screen_slot = n;
        fds[n++] = {screen_fd, POLLOUT, 0};
    }
    if (waits.line_watch.in_fd >= 0) {
        in_slot = n;
        bool room = !waits.line_watch.wants_input || waits.line_watch.wants_input();
        // Without room only a hang-up is watched for (POLLHUP always is).
        fds[n++] = {waits.line_watch.in_fd, static_cast<short>(room ? POLLIN | POLLRDHUP : POLLRDHUP), 0};
    }
    if (waits.line_watch.out_fd >= 0) {
        bool wants = waits.line_watch.wants_output && waits.line_watch.wants_output();
        short events = wants ? POLLOUT : 0;
        if (in_slot >= 0 && waits.line_watch.out_fd == waits.line_watch.in_fd) {
            out_slot = in_slot;
            fds[in_slot].events = static_cast<short>(fds[in_slot].events | events);
        } else {
            out_slot = n;
            fds[n++] = {waits.line_watch.out_fd, events, 0};
        }
    }
    if (const int carrier_fd = host_carrier_watch_fd(); carrier_fd >= 0) {
        carrier_slot = n;
        fds[n++] = {carrier_fd, POLLIN, 0};
    }

    // Last, so that the console's clients never come before the door's own.
    const int console_first = n;
    const int console_count = host_console_watch(fds + n, static_cast<int>(std::size(fds)) - n, ms);
    n += console_count;

    // Nothing else is due from the line: poll reports a hang-up on a pty,
    // pipe or socket, and only a serial port's carrier needs a look, where
    // its driver cannot tell the carrier watch of a change.
    if (waits.line_watch.in_fd >= 0 && waits.line_watch.look_every_ms >= 0 &&
        !host_carrier_watched(waits.line_watch.in_fd) && (ms < 0 || ms > waits.line_watch.look_every_ms))
        ms = waits.line_watch.look_every_ms;

    timespec ts {};
    timespec* timeout = nullptr;
    if (ms >= 0) {
        ts.tv_sec = ms / 1000;
        ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
        timeout = &ts;
    }
    const sigset_t mask = host_wait_signal_mask();
    int rc = ppoll(fds, static_cast<nfds_t>(n), timeout, &mask);
    if (rc < 0 && errno == EINTR) waits.stop_signal_in_wait = true;
    // Also on a timeout: a client's stall bound may be what ran out.
    if (rc >= 0 && console_count) host_console_service(fds + console_first, console_count);
    if (rc <= 0) {
        waits.lost_since_last_wait = false;
        return false;
    }

    if (carrier_slot >= 0 && fds[carrier_slot].revents) host_carrier_watch_take();
    if (key_slot >= 0 && fds[key_slot].revents) host_term_service_input();
    if (screen_slot >= 0 && fds[screen_slot].revents) host_term_service_output();
    constexpr short trouble = POLLHUP | POLLERR | POLLNVAL | POLLRDHUP;
    if ((in_slot >= 0 && (fds[in_slot].revents & trouble)) || (out_slot >= 0 && (fds[out_slot].revents & trouble)))
        waits.line_trouble = true;
    if (waits.line_watch.service) {
        short in_ev = in_slot >= 0 ? fds[in_slot].revents : 0;
        short out_ev = out_slot >= 0 ? fds[out_slot].revents : 0;
        if (in_slot >= 0 && in_slot == out_slot) {
            out_ev = static_cast<short>(in_ev & (POLLOUT | POLLERR | POLLHUP));
            in_ev = static_cast<short>(in_ev & ~POLLOUT);
        }
        if (in_ev || out_ev) waits.line_watch.service(in_ev, out_ev);
    }
    waits.lost_since_last_wait = false;
    return true;
}

// What the door queued for the caller goes out before the sysop's screen is
// repainted: a key's echo never waits behind the repaint. True when output
// was waiting and all of it went.
bool flush_line_output()
{
    const HostLineWatch& w = waits.line_watch;
    if (w.out_fd < 0 || !w.service || !w.wants_output || !w.wants_output()) return false;
    // The service reads what came meanwhile too, as after a wait, so poll is
    // asked first: the line is read only when it has something to give.
    short in_events = 0;
    if (w.in_fd >= 0 && (!w.wants_input || w.wants_input())) {
        pollfd p {w.in_fd, POLLIN | POLLRDHUP, 0};
        if (poll(&p, 1, 0) > 0) in_events = p.revents;
    }
    w.service(in_events, POLLOUT);
    // A line found gone in the service is no longer watched at all.
    return !waits.line_watch.wants_output || !waits.line_watch.wants_output();
}

} // namespace

void host_set_idle_hook(void (*hook)()) { waits.idle_hook = hook; }

void host_set_line_watch(const HostLineWatch& watch)
{
    waits.line_watch = watch;
    // A carrier that poll cannot report is watched by the driver where it can.
    if (watch.look_every_ms >= 0)
        host_carrier_watch_start(watch.in_fd);
    else
        host_carrier_watch_stop();
}

void host_line_lost()
{
    waits.line_trouble = true;
    waits.lost_since_last_wait = true;
}

namespace {

// True (once) when the wait about to begin must not sleep for a lost line.
bool lost_before_this_wait()
{
    const bool lost = waits.lost_since_last_wait;
    waits.lost_since_last_wait = false;
    return lost;
}

} // namespace

void host_clear_line_watch()
{
    waits.line_watch = HostLineWatch {};
    host_carrier_watch_stop();
}

bool host_line_watched(int fd) { return fd >= 0 && waits.line_watch.in_fd == fd; }

void host_set_fast_waits(bool on) { waits.fast_waits = on; }

void host_set_fast_wait_bound(std::int64_t ms) { waits.fast_bound_ms = ms; }

void host_set_fast_key_waits(bool on) { waits.fast_key_waits = on; }

void host_set_fast_key_wait_step(std::int64_t ms) { waits.fast_key_step_ms = ms; }

std::int64_t host_real_now_ms()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::int64_t host_now_ms() { return host_real_now_ms() + waits.virtual_ms; }

void host_wait(int ms)
{
    flush_line_output();
    if (waits.idle_hook) waits.idle_hook();
    if (host_key_waiting() || lost_before_this_wait()) return;
    const bool stepped = waits.fast_key_step_ms > 0;
    if (waits.fast_key_waits && (ms >= 0 || stepped)) {
        // The bound passes at once, in virtual time, unless something came.
        std::int64_t passes = ms;
        if (stepped && (ms < 0 || ms > waits.fast_key_step_ms)) passes = waits.fast_key_step_ms;
        if (!poll_once(0)) waits.virtual_ms += passes;
        return;
    }
    poll_once(ms);
}

void host_flush_line() { flush_line_output(); }

void host_poll_keyboard()
{
    const int key_fd = host_term_input_fd();
    if (key_fd < 0) return;
    pollfd p {key_fd, POLLIN, 0};
    if (poll(&p, 1, 0) > 0 && p.revents) host_term_service_input();
}

bool host_stop_signal_seen() { return waits.stop_signal_in_wait; }

void host_wait_apart_from_the_door() { waits.apart_from_the_door = true; }

bool host_wait_on_other(int ms)
{
    if (waits.apart_from_the_door) {
        poll(nullptr, 0, ms);
        return true;
    }
    flush_line_output();
    if (waits.idle_hook) waits.idle_hook();
    const auto ending = [] { return waits.stop_signal_in_wait || waits.line_trouble || host_hangup_seen(); };
    if (ending()) return false;
    // Not host_wait's early return for a waiting key: the key stays queued
    // for the door, and this wait must still sleep.
    poll_once(ms);
    return !ending();
}

void host_wait_line(int ms)
{
    // A wait for room that the flush has just made would sleep for nothing
    // (with no output left, the line is not even watched for it): the caller
    // looks again, and the next round waits if it must.
    if (flush_line_output()) return;
    if (waits.idle_hook) waits.idle_hook();
    if (lost_before_this_wait()) return;
    poll_once(ms);
}

void host_delay(int ms)
{
    flush_line_output();
    if (waits.idle_hook) waits.idle_hook();
    if (waits.fast_waits && (waits.fast_bound_ms < 0 || waits.virtual_ms + ms <= waits.fast_bound_ms)) {
        waits.virtual_ms += ms;
        poll_once(0);
        return;
    }
    // Keeps the line's output moving while the door sleeps.
    std::int64_t end = host_real_now_ms() + ms;
    for (;;) {
        std::int64_t left = end - host_real_now_ms();
        if (left <= 0 || waits.line_trouble || (waits.stop_signal_in_wait && host_end_signal_seen())) return;
        poll_once(static_cast<int>(left));
    }
}
