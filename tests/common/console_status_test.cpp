// The door's status for a monitor: written and read back in any pieces,
// refused when its texts do not fit, read from a later version's longer
// message; asked for by the client's hello, sent only to a client that
// asked, and to a monitor's client nothing else.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

#include "common/console_peer.h"

namespace {

// Only a view of the same memory as bytes: the string must outlive the pointer, and the length is
// passed separately.
const std::uint8_t* bytes(std::string_view s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Each stream in these tests begins with a door's hello, here one that announces the status
// feature.
std::string door_hello()
{
    std::string out;
    proto_put_door_hello(out, DoorHello {proto_version, 7, 4242, 0, proto_feature_status});
    return out;
}

// What is sent and what is read differ only where a text is cut or a folder is left out.
struct StatusCase {
    const char* name;
    DoorStatus sent;
    DoorStatus read; // what the reader has after it
};
// Found by gtest through the argument's type; without it a failing case would be printed as raw
// bytes.
void PrintTo(const StatusCase& c, std::ostream* os) { *os << c.name; }

class StatusRoundTrip : public ::testing::TestWithParam<StatusCase> {};

// Each way of feeding gets a fresh reader, so nothing from the first pass can stand in for
// something the second did not deliver. In the bytewise pass the input is kept across calls, and
// what the last byte sets is still there to be checked.
TEST_P(StatusRoundTrip, ArrivesWholeAndByteByByte)
{
    const StatusCase& c = GetParam();
    std::string wire = door_hello();
    proto_put_status(wire, c.sent);
    for (bool bytewise : {false, true}) {
        DoorReader reader;
        DoorInput in;
        if (bytewise)
            for (std::size_t i = 0; i < wire.size(); ++i)
                ASSERT_EQ(proto_read_door(reader, bytes(wire) + i, 1, in), DoorFault::none);
        else
            ASSERT_EQ(proto_read_door(reader, bytes(wire), wire.size(), in), DoorFault::none);
        EXPECT_TRUE(in.status_changed);
        EXPECT_TRUE(reader.status_seen);
        EXPECT_EQ(reader.hello.features, proto_feature_status);
        EXPECT_EQ(static_cast<int>(reader.status.activity), static_cast<int>(c.read.activity));
        EXPECT_EQ(reader.status.seconds_left, c.read.seconds_left);
        EXPECT_EQ(reader.status.since, c.read.since);
        EXPECT_EQ(reader.status.caller, c.read.caller);
        EXPECT_EQ(reader.status.reason, c.read.reason);
        EXPECT_EQ(reader.status.folder, c.read.folder);
    }
}

// Takes the seconds as an int so that the tables can use plain numbers; the value is narrowed to
// one byte.
DoorStatus status(DoorActivity a, int left, std::int64_t since, std::string caller, std::string reason,
                  std::string folder = "")
{
    return DoorStatus {a, static_cast<std::uint8_t>(left), since, std::move(caller), std::move(reason),
                       std::move(folder)};
}

// 80 bytes against a bound of 64. The two letters show which end is kept: a cut text is 40 a's and
// 24 b's.
const std::string long_text = std::string(40, 'a') + std::string(40, 'b');

// Caller and reason are cut at 64 bytes, but a folder is kept whole up to 360 or left out. The
// case at the bound has a slash and 359 letters together with two full texts: 10 fixed bytes, 65
// for each text with its length byte and 362 for the folder make a payload of 502.
INSTANTIATE_TEST_SUITE_P(
    ConsoleStatus, StatusRoundTrip,
    ::testing::Values(
        StatusCase {"empty", DoorStatus {}, DoorStatus {}},
        StatusCase {"paging", status(DoorActivity::paging, 6, 1767225600, "Guest Caller", "Need help"),
                    status(DoorActivity::paging, 6, 1767225600, "Guest Caller", "Need help")},
        // Past 2038 and past 32 bits: the moment is eight bytes.
        StatusCase {"far_since", status(DoorActivity::chat, 0, 0x1'2345'6789LL, "x", ""),
                    status(DoorActivity::chat, 0, 0x1'2345'6789LL, "x", "")},
        StatusCase {"cp437_bytes", status(DoorActivity::reason, 0, 5, "J\x94rg \x9A", "\xB0\xDB\xFE"),
                    status(DoorActivity::reason, 0, 5, "J\x94rg \x9A", "\xB0\xDB\xFE")},
        StatusCase {"texts_cut", status(DoorActivity::outside_hours, 0, 9, long_text, long_text),
                    status(DoorActivity::outside_hours, 0, 9, long_text.substr(0, 64), long_text.substr(0, 64))},
        StatusCase {"folder", status(DoorActivity::credits, 0, 9, "x", "", "/srv/bbs/door \xC3\xA9"),
                    status(DoorActivity::credits, 0, 9, "x", "", "/srv/bbs/door \xC3\xA9")},
        StatusCase {"folder_at_its_bound", status(DoorActivity::credits, 0, 9, long_text, long_text, "/" + std::string(359, 'f')),
                    status(DoorActivity::credits, 0, 9, long_text.substr(0, 64), long_text.substr(0, 64),
                           "/" + std::string(359, 'f'))},
        // Cut short it would name another folder: left out.
        StatusCase {"folder_too_long", status(DoorActivity::credits, 0, 9, "x", "", "/" + std::string(360, 'f')),
                    status(DoorActivity::credits, 0, 9, "x", "", "")}),
    [](const auto& info) { return std::string(info.param.name); });

// The frame follows a good hello, so the expected fault can only come from the status itself.
// Frames that must be accepted are in the same table with no fault.
struct StatusFault {
    const char* name;
    std::string frame;
    DoorFault fault;
};
void PrintTo(const StatusFault& c, std::ostream* os) { *os << c.name; }

class StatusFaults : public ::testing::TestWithParam<StatusFault> {};

TEST_P(StatusFaults, AreFound)
{
    const std::string wire = door_hello() + GetParam().frame;
    DoorReader reader;
    DoorInput in;
    EXPECT_EQ(proto_read_door(reader, bytes(wire), wire.size(), in), GetParam().fault);
    // A refused status must not count as seen, even if its first fields were readable.
    if (GetParam().fault != DoorFault::none) {
        EXPECT_FALSE(reader.status_seen);
    }
}

// A status frame: header, then the eight fixed bytes of activity, seconds
// and since (4, 6, since 1), then rest.
std::string status_frame(std::string_view rest, std::size_t claimed = 0)
{
    // With no claim given, the size is the true one: ten fixed bytes and the rest. A claim lets a
    // case put a false size in the header.
    const std::size_t size = claimed ? claimed : 10 + rest.size();
    std::string out;
    out += '\x09';
    // The size goes low byte first, after the kind: 513 is 0x0201 and is sent as 01 02.
    out += static_cast<char>(size & 0xFF);
    out += static_cast<char>(size >> 8);
    // One byte of activity, one of seconds and eight for the moment, lowest byte first. The length
    // is given because the text holds zero bytes, which would otherwise end it.
    out += std::string("\x04\x06\x01\x00\x00\x00\x00\x00\x00\x00", 10);
    out += rest;
    return out;
}

// A length must fit both its bound and the bytes left. In caller_beyond the caller claims 9 with
// three bytes left; in folder_beyond the folder claims 3 with two left. 0x41 is 65, one over a
// text's bound, and 0x0169 is 361, one over the folder's. The case named short ends before the
// reason's length. A status without any folder is well formed. The literals are split because a
// hex escape takes in all hex digits after it: the a and b of "ab" would become part of the
// number.
INSTANTIATE_TEST_SUITE_P(
    ConsoleStatus, StatusFaults,
    ::testing::Values(
        StatusFault {"well_formed", status_frame(std::string("\x02" "ab" "\x01" "r", 5)), DoorFault::none},
        // A later version's fields after the folder are left unread.
        StatusFault {"later_fields",
                     status_frame(std::string("\x02" "ab" "\x01" "r" "\x00\x00" "\x05\x06\x07", 10)),
                     DoorFault::none},
        StatusFault {"folder", status_frame(std::string("\x02" "ab" "\x01" "r" "\x02\x00" "/d", 9)),
                     DoorFault::none},
        StatusFault {"folder_beyond", status_frame(std::string("\x00\x00" "\x03\x00" "/d", 6)),
                     DoorFault::bad_size},
        StatusFault {"folder_too_long",
                     status_frame(std::string("\x00\x00" "\x69\x01", 4) + std::string(361, 'd')),
                     DoorFault::bad_size},
        StatusFault {"short", status_frame(std::string("\x00", 1)), DoorFault::bad_size},
        StatusFault {"caller_beyond", status_frame(std::string("\x09" "ab" "\x00", 4)), DoorFault::bad_size},
        StatusFault {"reason_beyond", status_frame(std::string("\x00\x05" "ab", 4)), DoorFault::bad_size},
        StatusFault {"text_too_long", status_frame(std::string("\x41") + std::string(65, 'c') + '\x00'),
                     DoorFault::bad_size},
        // Refused on its header: the 513 bytes it claims are never waited for.
        StatusFault {"frame_too_long", status_frame("", 513).substr(0, 3), DoorFault::bad_size}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleStatus, TheReasonAndTheSecondsAreRead)
{
    // One byte is left after the reason, too few for the folder's two-byte length. The status is
    // still taken, with the fields before it intact.
    const std::string wire = door_hello() + status_frame(std::string("\x02" "ab" "\x01" "r" "\x05", 6));
    DoorReader reader;
    DoorInput in;
    ASSERT_EQ(proto_read_door(reader, bytes(wire), wire.size(), in), DoorFault::none);
    EXPECT_EQ(reader.status.activity, DoorActivity::paging);
    EXPECT_EQ(reader.status.seconds_left, 6);
    EXPECT_EQ(reader.status.since, 1);
    EXPECT_EQ(reader.status.caller, "ab");
    EXPECT_EQ(reader.status.reason, "r");
}

// ---- the hellos ------------------------------------------------------------

TEST(ConsoleStatus, TheClientsHelloSaysWhatItWants)
{
    // Joining two flags gives an int, so the result is turned back into a byte to keep the list of
    // one type.
    for (std::uint8_t wants : {std::uint8_t {0}, proto_want_status, std::uint8_t {proto_want_status | proto_want_no_view}}) {
        std::string wire;
        proto_put_client_hello(wire, wants);
        // Without wants, the hello of every earlier client of version 1.
        EXPECT_EQ(wire.size(), proto_header_size + (wants ? 3u : 2u));
        ClientReader reader;
        ClientInput in;
        EXPECT_EQ(proto_read_client(reader, bytes(wire), wire.size(), in), ClientFault::none);
        EXPECT_TRUE(in.hello);
        EXPECT_EQ(in.version, proto_version);
        // For the short hello this shows that a missing byte of wants is read as 0, which asks for
        // the view and no status.
        EXPECT_EQ(in.wants, wants);
    }
}

TEST(ConsoleStatus, ADoorHelloWithoutFeaturesIsAnEarlierDoors)
{
    // Nine bytes of payload: version 1 and node 3 in two bytes each, process 42 in four, and one
    // byte of flags. The features would come next; as they are absent, they must read as 0.
    const std::string first_build = std::string("\x01\x09\x00\x01\x00\x03\x00\x2a\x00\x00\x00\x01", 12);
    DoorReader reader;
    DoorInput in;
    ASSERT_EQ(proto_read_door(reader, bytes(first_build), first_build.size(), in), DoorFault::none);
    EXPECT_TRUE(in.hello);
    EXPECT_EQ(reader.hello.node, 3);
    EXPECT_EQ(reader.hello.pid, 42u);
    EXPECT_EQ(reader.flags, proto_flag_paging);
    EXPECT_EQ(reader.hello.features, 0);
}

// ---- who is sent what ------------------------------------------------------

struct Peer {
    // Both ends of one connection: the door's side here, and below it the client's decoder that is
    // fed from its queue.
    ConsolePeer peer;
    // Kept from one take to the next, because it holds the view and the status built up so far.
    DoorReader reader;
    // Started afresh by each take, so its marks tell only what the latest batch brought.
    DoorInput in;

    // Returns already greeted, with the client's wants known to the peer. The door's own hello is
    // still queued and comes out with the first take.
    explicit Peer(std::uint8_t wants)
    {
        proto_peer_start(peer, DoorHello {proto_version, 2, 42, 0, proto_feature_status});
        std::string hello, keys;
        proto_put_client_hello(hello, wants);
        EXPECT_EQ(proto_peer_take(peer, bytes(hello), hello.size(), keys), PeerVerdict::go_on);
    }
    // Everything queued, decoded and taken; what it came to.
    DoorInput take()
    {
        in = DoorInput {};
        // Decoded before the peer is told that it was sent, since the pending bytes belong to the
        // peer's queue.
        const std::string_view pending = proto_peer_pending(peer);
        EXPECT_EQ(proto_read_door(reader, bytes(pending), pending.size(), in), DoorFault::none);
        proto_peer_sent(peer, pending.size());
        return in;
    }
};

// Views with different marks differ in one cell, which is enough for a refresh to have something
// to send to a client that wants the view.
ConsoleView view_marked(char mark)
{
    ConsoleView v;
    v.cells[3][4] = ViewCell {static_cast<std::uint8_t>(mark), 0x1E};
    return v;
}

TEST(ConsoleStatus, AMonitorsClientIsSentTheStatusAloneAndEachChangeOnce)
{
    Peer monitor(proto_want_status | proto_want_no_view);
    DoorStatus s = status(DoorActivity::credits, 0, 100, "Guest Caller", "");
    // Refused because this client wants no view, not because nothing is new. The bell below is
    // dropped for it as well.
    EXPECT_FALSE(proto_peer_refresh(monitor.peer, view_marked('a'), 0));
    EXPECT_TRUE(proto_peer_status(monitor.peer, s));
    proto_peer_bell(monitor.peer, 220, 0);
    DoorInput got = monitor.take();
    EXPECT_TRUE(got.status_changed);
    EXPECT_FALSE(got.view_changed);
    EXPECT_TRUE(got.bells.empty());
    EXPECT_EQ(monitor.reader.status.caller, "Guest Caller");

    // The same status again is nothing; the view's changes are nothing.
    EXPECT_FALSE(proto_peer_status(monitor.peer, s));
    // Both the view and the paging flag are new here, and still neither is queued: this client
    // learns of paging through the status.
    EXPECT_FALSE(proto_peer_refresh(monitor.peer, view_marked('b'), proto_flag_paging));
    EXPECT_TRUE(proto_peer_pending(monitor.peer).empty());

    // Three fields change together and go out as one status.
    s.activity = DoorActivity::paging;
    s.seconds_left = 9;
    s.reason = "Need help";
    EXPECT_TRUE(proto_peer_status(monitor.peer, s));
    got = monitor.take();
    EXPECT_TRUE(got.status_changed);
    EXPECT_EQ(monitor.reader.status.activity, DoorActivity::paging);
    EXPECT_EQ(monitor.reader.status.reason, "Need help");
}

TEST(ConsoleStatus, TheFolderGoesInTheFirstStatusAndIsKept)
{
    Peer monitor(proto_want_status | proto_want_no_view);
    // Empties the queue, so that the size measured below is that of the first status alone.
    monitor.take(); // the door's hello
    DoorStatus s = status(DoorActivity::credits, 0, 100, "Guest Caller", "", "/srv/bbs/doors/chat");
    EXPECT_TRUE(proto_peer_status(monitor.peer, s));
    const std::size_t first = proto_peer_pending(monitor.peer).size();
    monitor.take();
    EXPECT_EQ(monitor.reader.status.folder, "/srv/bbs/doors/chat");

    s.activity = DoorActivity::reason;
    EXPECT_TRUE(proto_peer_status(monitor.peer, s));
    // Caller and reason are unchanged, so the second status is shorter by just the folder and its
    // two length bytes: 19 + 2 = 21. The reader must keep the folder it has when a status comes
    // without one.
    EXPECT_EQ(proto_peer_pending(monitor.peer).size() + 2 + s.folder.size(), first) << "sent again";
    monitor.take();
    EXPECT_EQ(monitor.reader.status.activity, DoorActivity::reason);
    EXPECT_EQ(monitor.reader.status.folder, "/srv/bbs/doors/chat");
}

TEST(ConsoleStatus, AnAttachClientIsSentTheViewAndNoStatus)
{
    // A client without wants gets the paging flag along with the view, and offering it a status
    // queues nothing.
    Peer attach(0);
    EXPECT_FALSE(proto_peer_status(attach.peer, status(DoorActivity::paging, 3, 1, "a", "b")));
    EXPECT_TRUE(proto_peer_refresh(attach.peer, view_marked('a'), proto_flag_paging));
    const DoorInput got = attach.take();
    EXPECT_TRUE(got.view_changed);
    EXPECT_FALSE(got.status_changed);
    EXPECT_EQ(attach.reader.flags, proto_flag_paging);
}

// A client that asked for both gets both; one that has not read for a while
// gets the newest status when it reads again, not every step.
TEST(ConsoleStatus, AStatusThatFindsNoRoomIsTheNewestLater)
{
    // Asks for the status without declining the view, so the two share one queue. The screen and
    // then bells fill it up to the limit.
    Peer both(proto_want_status);
    EXPECT_TRUE(proto_peer_refresh(both.peer, view_marked('a'), 0));
    while (proto_peer_pending(both.peer).size() < proto_peer_event_limit) proto_peer_bell(both.peer, 0, 0);
    // None of the nine is queued, and none may be remembered as sent either.
    for (int left = 9; left >= 1; --left)
        EXPECT_FALSE(proto_peer_status(both.peer, status(DoorActivity::paging, left, 1, "a", "b")));
    DoorInput got = both.take();
    EXPECT_FALSE(got.status_changed);
    // The same values as the last one refused above. It goes out now only because a refused status
    // does not count as sent; otherwise the client would be left without the newest state.
    EXPECT_TRUE(proto_peer_status(both.peer, status(DoorActivity::paging, 1, 1, "a", "b")));
    got = both.take();
    EXPECT_TRUE(got.status_changed);
    EXPECT_EQ(both.reader.status.seconds_left, 1);
}

} // namespace
