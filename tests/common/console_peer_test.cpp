// One attached client as the door keeps it: greeted, sent the view, its
// keys taken; one that takes nothing costs a bounded queue and then gets
// the newest view in one diff; another version or a fault closes it.
#include <gtest/gtest.h>

#include <string>

#include "common/console_peer.h"

namespace {

const std::uint8_t* bytes(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

ConsoleView view_with(char mark, int row)
{
    ConsoleView v;
    for (int c = 0; c < proto_cols; ++c) v.cells[row][c] = ViewCell {static_cast<std::uint8_t>(mark), 0x1E};
    v.cursor_row = static_cast<std::uint8_t>(row);
    return v;
}

// The client's side: everything the peer has queued, decoded and taken.
struct Client {
    DoorReader reader;
    DoorInput in;
    void take(ConsolePeer& peer)
    {
        const std::string_view pending = proto_peer_pending(peer);
        EXPECT_EQ(proto_read_door(reader, bytes(pending), pending.size(), in), DoorFault::none);
        proto_peer_sent(peer, pending.size());
    }
};

std::string client_hello()
{
    std::string out;
    proto_put_client_hello(out);
    return out;
}

ConsolePeer greeted_peer()
{
    ConsolePeer peer;
    proto_peer_start(peer, DoorHello {proto_version, 2, 42, 0});
    std::string keys;
    const std::string hello = client_hello();
    EXPECT_EQ(proto_peer_take(peer, bytes(hello), hello.size(), keys), PeerVerdict::go_on);
    return peer;
}

TEST(ConsolePeer, GreetedThenSentTheScreenThenItsChanges)
{
    ConsolePeer peer;
    proto_peer_start(peer, DoorHello {proto_version, 2, 42, proto_flag_paging});
    // Nothing but the hello before the client's own.
    EXPECT_FALSE(proto_peer_refresh(peer, view_with('a', 3), proto_flag_paging));
    Client client;
    client.take(peer);
    EXPECT_EQ(client.reader.hello.node, 2);
    EXPECT_FALSE(client.reader.screen_seen);

    std::string keys;
    const std::string hello = client_hello();
    ASSERT_EQ(proto_peer_take(peer, bytes(hello), hello.size(), keys), PeerVerdict::go_on);
    EXPECT_TRUE(proto_peer_refresh(peer, view_with('a', 3), proto_flag_paging));
    client.take(peer);
    EXPECT_TRUE(client.reader.view == view_with('a', 3));
    EXPECT_FALSE(proto_peer_refresh(peer, view_with('a', 3), proto_flag_paging)); // nothing new

    EXPECT_TRUE(proto_peer_refresh(peer, view_with('b', 7), 0));
    EXPECT_LT(proto_peer_pending(peer).size(), proto_screen_size); // a diff, not the screen
    client.take(peer);
    EXPECT_TRUE(client.reader.view == view_with('b', 7));
    EXPECT_EQ(client.reader.flags, 0);
}

// The door refreshes a client only when it has taken all it was sent. One
// that takes nothing while the screen changes a thousand times and the
// page beeps holds the first screen and a bounded tail of bells; when it
// reads again it gets the newest view in one diff.
TEST(ConsolePeer, AClientThatTakesNothingCostsABoundedQueue)
{
    ConsolePeer peer = greeted_peer();
    Client client;
    ASSERT_TRUE(proto_peer_refresh(peer, view_with('0', 0), 0));
    std::size_t most = 0;
    ConsoleView now;
    for (int step = 0; step < 1000; ++step) {
        now = view_with(static_cast<char>('a' + step % 26), step % 25);
        if (proto_peer_pending(peer).empty()) proto_peer_refresh(peer, now, 0);
        proto_peer_bell(peer, 1000, 50);
        most = std::max(most, proto_peer_pending(peer).size());
    }
    EXPECT_LE(most, proto_header_size + proto_door_hello_size + proto_header_size + proto_screen_size +
                        proto_peer_event_limit + proto_header_size + proto_bell_size);
    client.take(peer);
    EXPECT_GT(client.in.bells.size(), 0u);
    EXPECT_LT(client.in.bells.size(), 1000u);
    ASSERT_TRUE(proto_peer_refresh(peer, now, 0));
    client.take(peer);
    EXPECT_TRUE(client.reader.view == now);
}

TEST(ConsolePeer, BellsWaitForTheGreeting)
{
    ConsolePeer peer;
    proto_peer_start(peer, DoorHello {});
    proto_peer_bell(peer, 800, 100);
    Client client;
    client.take(peer);
    EXPECT_TRUE(client.in.bells.empty());
}

TEST(ConsolePeer, AClientOfAnotherVersionIsToldBothVersions)
{
    ConsolePeer peer;
    proto_peer_start(peer, DoorHello {});
    const std::string later = {1, 2, 0, static_cast<char>(proto_version + 1), 0};
    std::string keys;
    EXPECT_EQ(proto_peer_take(peer, bytes(later), later.size(), keys), PeerVerdict::close_after_send);
    Client client;
    client.take(peer);
    ASSERT_TRUE(client.in.refused);
    EXPECT_NE(client.in.why.find("version " + std::to_string(proto_version)), std::string::npos) << client.in.why;
    EXPECT_NE(client.in.why.find("version " + std::to_string(proto_version + 1)), std::string::npos) << client.in.why;
    EXPECT_FALSE(client.reader.screen_seen);
}

TEST(ConsolePeer, KeysComeOutAndADetachOrAFaultCloses)
{
    ConsolePeer peer = greeted_peer();
    std::string wire;
    proto_put_keys(wire, "ab");
    proto_put_detach(wire);
    std::string keys;
    EXPECT_EQ(proto_peer_take(peer, bytes(wire), wire.size(), keys), PeerVerdict::close);
    EXPECT_EQ(keys, "ab");

    ConsolePeer flooder = greeted_peer();
    const std::string too_long("\x02\xff\x00", 3);
    keys.clear();
    EXPECT_EQ(proto_peer_take(flooder, bytes(too_long), too_long.size(), keys), PeerVerdict::close);
    EXPECT_TRUE(keys.empty());
}

} // namespace
