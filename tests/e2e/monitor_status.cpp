// A real door's status as a monitor's connection gets it: its caller, each
// activity of a whole unanswered page in order (the seconds counting down,
// the reason there before the tones), and nothing of its view; an attach
// client beside it is sent the view as before and no status.
#include "attach_rig.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "host/run_folder.h"

namespace {

using attach_test::ServedCall;

struct Watcher {
    int fd = -1;
    DoorReader reader;
    std::vector<DoorStatus> seen; // every status, in order
    bool view = false;            // any screen, cells, cursor or bell came
    bool ended = false;

    ~Watcher()
    {
        if (fd >= 0) close(fd);
    }

    bool open(const std::string& path, std::uint8_t wants)
    {
        std::string why;
        fd = host_console_connect(path, why);
        if (fd < 0) return false;
        std::string hello;
        proto_put_client_hello(hello, wants);
        return send(fd, hello.data(), hello.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(hello.size());
    }

    // Reads until done() holds or the door ends, up to the rig's deadline.
    template <typename Done>
    bool read_until(Done done)
    {
        const long long until = rig::now_ms() + rig::deadline_ms();
        while (!done() && !ended && rig::now_ms() < until) {
            pollfd p {fd, POLLIN, 0};
            poll(&p, 1, 50);
            std::uint8_t buf[8192];
            const ssize_t n = recv(fd, buf, sizeof buf, MSG_DONTWAIT);
            if (n == 0) ended = true;
            if (n <= 0) continue;
            // A byte at a time: a read may hold several statuses, and each
            // is kept as it completes.
            for (ssize_t i = 0; i < n; ++i) {
                DoorInput in;
                EXPECT_EQ(proto_read_door(reader, buf + i, 1, in), DoorFault::none);
                if (in.status_changed) seen.push_back(reader.status);
                view = view || in.view_changed || !in.bells.empty();
                ended = ended || in.ended;
            }
        }
        return done();
    }

    bool saw(DoorActivity a) const
    {
        for (const DoorStatus& s : seen)
            if (s.activity == a) return true;
        return false;
    }
};

TEST(MonitorStatus, AWholePageAsAMonitorSeesItAndNoViewBesides)
{
    ServedCall call;
    ASSERT_TRUE(call.start("", {{"CORVCHAT_FAST", "1"}}));
    ASSERT_TRUE(call.at_credits());
    ASSERT_TRUE(call.door->wait_blocked(rig::deadline_ms()));

    Watcher monitor, attach;
    ASSERT_TRUE(monitor.open(call.socket_path(), proto_want_status | proto_want_no_view));
    ASSERT_TRUE(attach.open(call.socket_path(), 0));
    ASSERT_TRUE(monitor.read_until([&] { return monitor.saw(DoorActivity::credits); }));
    EXPECT_EQ(monitor.reader.hello.features & proto_feature_status, proto_feature_status);
    EXPECT_EQ(monitor.seen.back().caller, "ANN LEE");
    EXPECT_GT(monitor.seen.back().since, 0);
    ASSERT_TRUE(attach.read_until([&] { return attach.reader.screen_seen; }));

    attach.view = false;
    call.door->caller_write("\r");
    ASSERT_TRUE(monitor.read_until([&] { return monitor.saw(DoorActivity::reason); }));
    call.door->caller_write("Need help\r");
    // Nobody answers: the tones, then the not-available screen.
    ASSERT_TRUE(monitor.read_until([&] { return monitor.saw(DoorActivity::not_available); }));
    ASSERT_TRUE(attach.read_until([&] { return attach.view; })) << "the attach client was sent no change";

    std::vector<DoorActivity> order;
    std::vector<int> seconds;
    bool reason_before_tones = false;
    for (const DoorStatus& s : monitor.seen) {
        if (order.empty() || order.back() != s.activity) order.push_back(s.activity);
        if (s.activity == DoorActivity::paging) {
            seconds.push_back(s.seconds_left);
            if (seconds.size() == 1) reason_before_tones = s.reason == "Need help";
        }
    }
    EXPECT_EQ(order, (std::vector<DoorActivity> {DoorActivity::credits, DoorActivity::page_screen, DoorActivity::reason,
                                                 DoorActivity::paging, DoorActivity::not_available}));
    EXPECT_EQ(seconds, (std::vector<int> {9, 8, 7, 6, 5, 4, 3, 2, 1}));
    EXPECT_TRUE(reason_before_tones);
    EXPECT_EQ(monitor.seen.back().reason, "Need help");
    EXPECT_FALSE(monitor.view) << "a monitor's connection was sent the view";
    EXPECT_TRUE(attach.seen.empty()) << "an attach client was sent a status";
}

} // namespace
