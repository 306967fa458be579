// The line's round of the host wait: it returns for the line, and never
// sleeps on a wait whose reason its own flush has just taken away; the
// signal mask the wait is given.
#include <gtest/gtest.h>

#include <csignal>
#include <pthread.h>
#include <unistd.h>

#include "host/carrier_watch.h"
#include "host/host.h"
#include "host/serial_device.h"

namespace {

// A line whose queued output all goes at the first service, as when the
// caller read everything while the door was filling its buffer.
int queued = 0;
int services = 0;
bool wants_output() { return queued > 0; }
void service(short, short)
{
    ++services;
    queued = 0;
}

// A line whose service finds it gone: it stops watching it, as a hang-up does.
void service_finds_hang_up(short, short)
{
    ++services;
    host_clear_line_watch();
}

class LineWait : public ::testing::Test {
protected:
    int in[2] = {-1, -1}, out[2] = {-1, -1};
    void SetUp() override
    {
        ASSERT_EQ(pipe(in), 0); // never written: no input comes
        ASSERT_EQ(pipe(out), 0);
        watch(service);
        services = 0;
    }
    void watch(void (*with_service)(short, short))
    {
        HostLineWatch w;
        w.in_fd = in[0];
        w.out_fd = out[1];
        w.wants_output = wants_output;
        w.service = with_service;
        host_set_line_watch(w);
    }
    void TearDown() override
    {
        host_clear_line_watch();
        for (int fd : {in[0], in[1], out[0], out[1]}) close(fd);
    }
};

TEST_F(LineWait, RoomMadeByTheFlushEndsTheWaitAtOnce)
{
    queued = 4096;
    std::int64_t t0 = host_now_ms();
    host_wait_line(2000);
    EXPECT_LT(host_now_ms() - t0, 500) << "slept with nothing left to send";
    EXPECT_EQ(services, 1);
}

TEST_F(LineWait, NothingToSendAndNothingComingWaitsItsTime)
{
    queued = 0;
    std::int64_t t0 = host_now_ms();
    host_wait_line(150);
    EXPECT_GE(host_now_ms() - t0, 140);
    EXPECT_EQ(services, 0);
}

TEST_F(LineWait, LineLostInTheFlushEndsTheWaitAtOnce)
{
    watch(service_finds_hang_up);
    queued = 10;
    std::int64_t t0 = host_now_ms();
    host_wait_line(2000);
    EXPECT_LT(host_now_ms() - t0, 500);
    EXPECT_EQ(services, 1);
}

// A wait has no tick: a line lost between waits must end the next one at
// once, or the door sleeps on with no carrier. Virtual time shows whether
// it slept.
TEST_F(LineWait, ALineLostOutsideAWaitEndsTheNextWaitAtOnce)
{
    host_set_fast_key_waits(true);
    const std::int64_t t0 = host_now_ms();
    host_line_lost();
    host_wait(60000);
    host_set_fast_key_waits(false);
    EXPECT_LT(host_now_ms() - t0, 60000) << "slept through a lost line";
}

} // namespace

namespace {

// What ppoll is given is worked out once, not asked of the kernel every
// round: after each change of what is blocked (the start's own, a caller's,
// the carrier watch's thread start) it is still the process's mask with the
// stop signals let through, and SIGWINCH never is.
void wait_mask_agrees()
{
    sigset_t now;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &now), 0);
    const sigset_t wait = host_wait_signal_mask();
    for (int sig = 1; sig <= SIGRTMAX; ++sig) {
        const bool stop = sig == SIGINT || sig == SIGTERM || sig == SIGHUP;
        EXPECT_EQ(sigismember(&wait, sig) == 1, sigismember(&now, sig) == 1 && !stop) << "signal " << sig;
    }
    EXPECT_EQ(sigismember(&wait, SIGWINCH), 1);
}

TEST(WaitSignalMask, StaysTheProcessMaskLessTheStopSignalsWhenTheMaskChanges)
{
    char name[] = "corvchat";
    char* argv[] = {name, nullptr};
    host_init(1, argv);
    wait_mask_agrees();
    sigset_t usr;
    sigemptyset(&usr);
    sigaddset(&usr, SIGUSR1);
    host_block_signals(usr);
    wait_mask_agrees();
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    host_carrier_watch_start(fds[0]); // a pipe: the driver's wait is refused, the thread ends
    wait_mask_agrees();
    host_carrier_watch_stop();
    close(fds[0]);
    close(fds[1]);
}

} // namespace
