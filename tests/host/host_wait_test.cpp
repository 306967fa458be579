// The line's round of the host wait: it returns for the line, and never
// sleeps on a wait whose reason its own flush has just taken away.
#include <gtest/gtest.h>

#include <unistd.h>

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
