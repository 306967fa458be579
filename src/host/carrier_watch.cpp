// A serial port's DCD watched by a thread that waits in the driver.
#include "host/carrier_watch.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <pthread.h>
#include <string>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "host/host.h"
#include "host/serial_device.h"
#include "host/trace.h"

namespace {

int driver_dcd_change_wait(int fd) { return ioctl(fd, TIOCMIWAIT, TIOCM_CD); }

// The signal that ends the thread's wait in the driver. A real-time one:
// nothing else in the program or its libraries uses it.
int stop_signal() { return SIGRTMIN; }

// Its only work is to cut the thread's wait short (EINTR).
void on_stop_signal(int) {}

// All the thread and the door share: the port, the descriptor it writes
// to, and two words (atomics) between them.
struct ThreadShare {
    int fd = -1;
    int event_fd = -1;
    std::atomic<bool> stopping {false};
    std::atomic<int> refused {0}; // the errno the driver refused its wait with
};

// The watch's own record, owned here.
struct CarrierWatch {
    ThreadShare share;
    pthread_t thread {};
    bool running = false;   // a thread was started and is not joined yet
    int looked_at_fd = -1;  // a port whose driver refused: looked at once a second
    std::int64_t changed_at = -1;
    bool handler_installed = false;
    bool restore_installed = false;
};
CarrierWatch watch;

void tell(int event_fd)
{
    const std::uint64_t one = 1;
    // An eventfd's count cannot overflow at one a change: nothing to retry.
    [[maybe_unused]] const ssize_t n = write(event_fd, &one, sizeof one);
}

// The thread: a look at DCD, then the driver's wait for its next change,
// for as long as the door wants it and the driver has the wait.
void* watch_dcd(void* arg)
{
    ThreadShare& share = *static_cast<ThreadShare*>(arg);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, stop_signal());
    pthread_sigmask(SIG_UNBLOCK, &stop, nullptr);
    bool told = false;
    bool dcd = false;
    while (!share.stopping.load()) {
        const bool now = host_modem_lines(share.fd).dcd;
        if (!told || now != dcd) {
            told = true;
            dcd = now;
            tell(share.event_fd);
        }
        if (host_dcd_change_wait(share.fd) == 0 || errno == EINTR) continue;
        share.refused.store(errno != 0 ? errno : EINVAL);
        tell(share.event_fd);
        break;
    }
    return nullptr;
}

void install_stop_handler()
{
    if (watch.handler_installed) return;
    watch.handler_installed = true;
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0; // no SA_RESTART: the driver's wait must end
    sigaction(stop_signal(), &action, nullptr);
}

// The stop signal may come just before the thread enters the driver's wait,
// which would then not end: it is sent again until the thread has ended.
void end_thread()
{
    watch.share.stopping.store(true);
    for (;;) {
        pthread_kill(watch.thread, stop_signal());
        timespec until {};
        clock_gettime(CLOCK_MONOTONIC, &until);
        until.tv_nsec += 10 * 1000000L;
        if (until.tv_nsec >= 1000000000L) {
            until.tv_sec += 1;
            until.tv_nsec -= 1000000000L;
        }
        if (pthread_clockjoin_np(watch.thread, nullptr, CLOCK_MONOTONIC, &until) != ETIMEDOUT) return;
    }
}

void trace_refusal(int err)
{
    if (host_trace_on())
        host_trace("modem", std::string("DCD not watched by the driver's wait for its changes (") + std::strerror(err) +
                                "): looked at once a second");
}

// Starts the thread on fd; the errno when it could not be started, else 0.
int start_thread(int fd)
{
    const int event_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (event_fd < 0) return errno;
    install_stop_handler();
    // Blocked here for good (the waits' mask too), so that only the thread
    // ever takes it.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, stop_signal());
    host_block_signals(stop);
    // The thread starts with every signal blocked; it lets the stop one in.
    sigset_t all, was;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &was);
    watch.share.fd = fd;
    watch.share.event_fd = event_fd;
    watch.share.stopping.store(false);
    watch.share.refused.store(0);
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 256 * 1024); // a few frames deep, no more
    const int err = pthread_create(&watch.thread, &attr, watch_dcd, &watch.share);
    pthread_attr_destroy(&attr);
    pthread_sigmask(SIG_SETMASK, &was, nullptr);
    if (err != 0) {
        close(event_fd);
        watch.share.event_fd = -1;
        return err;
    }
    watch.running = true;
    return 0;
}

} // namespace

int (*host_dcd_change_wait)(int fd) = driver_dcd_change_wait;

void host_carrier_watch_start(int fd)
{
    if (fd < 0 || (watch.running && watch.share.fd == fd) || watch.looked_at_fd == fd) return;
    host_carrier_watch_stop();
    if (!watch.restore_installed) {
        watch.restore_installed = true;
        host_add_restore(host_carrier_watch_stop);
    }
    if (const int err = start_thread(fd); err != 0) {
        watch.looked_at_fd = fd;
        trace_refusal(err);
        return;
    }
    if (host_trace_on()) host_trace("modem", "DCD watched by a thread in the driver's wait for its changes (TIOCMIWAIT)");
}

void host_carrier_watch_stop()
{
    watch.looked_at_fd = -1;
    if (!watch.running) return;
    watch.running = false;
    end_thread();
    close(watch.share.event_fd);
    watch.share.event_fd = -1;
    watch.share.fd = -1;
}

int host_carrier_watch_fd() { return watch.running ? watch.share.event_fd : -1; }

void host_carrier_watch_take()
{
    if (!watch.running) return;
    std::uint64_t count = 0;
    if (read(watch.share.event_fd, &count, sizeof count) != static_cast<ssize_t>(sizeof count)) return;
    watch.changed_at = host_now_ms();
    const int refused = watch.share.refused.load();
    if (refused == 0) return;
    const int fd = watch.share.fd;
    host_carrier_watch_stop();
    watch.looked_at_fd = fd;
    trace_refusal(refused);
}

bool host_carrier_watched(int fd) { return fd >= 0 && watch.running && watch.share.fd == fd; }

std::int64_t host_carrier_changed_at() { return watch.changed_at; }
