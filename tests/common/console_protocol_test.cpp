// The console protocol: a view sent whole and as diffs arrives as it was,
// in whatever pieces; a client that fell behind gets one diff to the newest
// view; the door's decoder refuses what a client may not send.
#include <ostream>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "common/console_protocol.h"

namespace {

const std::uint8_t* bytes(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// A view with something in every row, the status row in its own colours.
ConsoleView sample_view(std::uint8_t salt)
{
    ConsoleView v;
    for (int r = 0; r < proto_rows; ++r)
        for (int c = 0; c < proto_cols; ++c)
            v.cells[r][c] = ViewCell {static_cast<std::uint8_t>(r * 7 + c + salt), static_cast<std::uint8_t>(r + c)};
    for (int c = 0; c < proto_cols; ++c) v.cells[24][c] = ViewCell {static_cast<std::uint8_t>('A' + c % 26), 0x70};
    v.cursor_col = 79;
    v.cursor_row = 24;
    v.cursor_visible = false;
    return v;
}

std::string door_start(const ConsoleView& view)
{
    std::string out;
    proto_put_door_hello(out, DoorHello {proto_version, 3, 0x12345678, proto_flag_paging});
    proto_put_screen(out, view);
    return out;
}

TEST(ConsoleProtocol, HelloAndScreenArriveWholeAndByteByByte)
{
    const ConsoleView view = sample_view(1);
    const std::string wire = door_start(view);
    for (std::size_t step : {wire.size(), std::size_t {1}, std::size_t {7}, std::size_t {4001}}) {
        DoorReader reader;
        DoorInput in;
        for (std::size_t at = 0; at < wire.size(); at += step)
            ASSERT_EQ(proto_read_door(reader, bytes(wire) + at, std::min(step, wire.size() - at), in), DoorFault::none);
        EXPECT_TRUE(in.hello);
        EXPECT_EQ(reader.hello.node, 3);
        EXPECT_EQ(reader.hello.pid, 0x12345678u);
        EXPECT_EQ(reader.flags, proto_flag_paging);
        EXPECT_TRUE(in.view_changed);
        EXPECT_TRUE(reader.view == view) << "step " << step;
    }
}

TEST(ConsoleProtocol, ChangesTurnTheSentViewIntoTheNewest)
{
    ConsoleView sent = sample_view(1);
    ConsoleView now = sent;
    now.cells[0][0] = ViewCell {'x', 0x1F};       // first cell
    now.cells[3][10] = ViewCell {'y', 0x4E};      // two changes a gap apart: one run
    now.cells[3][12] = ViewCell {'z', 0x4E};
    now.cells[3][40] = ViewCell {'w', 0x02};      // far apart: a run of its own
    now.cells[24][79] = ViewCell {0xDB, 0x8C};    // last cell of the status row, blinking
    now.cursor_col = 5;
    now.cursor_row = 7;
    now.cursor_visible = true;

    DoorReader reader;
    DoorInput in;
    const std::string start = door_start(sent);
    ASSERT_EQ(proto_read_door(reader, bytes(start), start.size(), in), DoorFault::none);
    std::string diff;
    proto_put_changes(diff, sent, now);
    // Four runs (the first of 1 cell, then 3, 1, 1) and the cursor.
    EXPECT_EQ(diff.size(), 4 * 6 + (1 + 3 + 1 + 1) * 2 + 6u);
    DoorInput changes;
    for (char c : diff) ASSERT_EQ(proto_read_door(reader, reinterpret_cast<std::uint8_t*>(&c), 1, changes), DoorFault::none);
    EXPECT_TRUE(changes.view_changed);
    EXPECT_TRUE(reader.view == now);

    std::string none;
    proto_put_changes(none, now, now);
    EXPECT_TRUE(none.empty());
}

// A client that took nothing while the screen changed many times is sent
// one diff against what it last got: the newest view, and never more bytes
// than a whole screen's worth of runs.
TEST(ConsoleProtocol, AClientThatFellBehindGetsOneDiffToTheNewest)
{
    const ConsoleView sent = sample_view(0);
    ConsoleView now = sent;
    for (int step = 0; step < 1000; ++step) now = sample_view(static_cast<std::uint8_t>(step));
    std::string diff;
    proto_put_changes(diff, sent, now);
    EXPECT_LE(diff.size(), proto_rows * (proto_header_size + proto_cells_max));
    DoorReader reader;
    DoorInput in;
    const std::string start = door_start(sent);
    ASSERT_EQ(proto_read_door(reader, bytes(start), start.size(), in), DoorFault::none);
    ASSERT_EQ(proto_read_door(reader, bytes(diff), diff.size(), in), DoorFault::none);
    EXPECT_TRUE(reader.view == now);
}

TEST(ConsoleProtocol, BellStateEndedAndRefusedReachTheClient)
{
    std::string wire = door_start(sample_view(2));
    proto_put_bell(wire, 1000, 50);
    proto_put_bell(wire, 0, 0);
    proto_put_state(wire, 0);
    proto_put_ended(wire);
    DoorReader reader;
    DoorInput in;
    ASSERT_EQ(proto_read_door(reader, bytes(wire), wire.size(), in), DoorFault::none);
    ASSERT_EQ(in.bells.size(), 2u);
    EXPECT_EQ(in.bells[0].hz, 1000);
    EXPECT_EQ(in.bells[0].ms, 50);
    EXPECT_EQ(reader.flags, 0);
    EXPECT_TRUE(in.ended);

    std::string refusal;
    proto_put_refused(refusal, std::string(500, 'r'));
    DoorReader r2;
    DoorInput in2;
    ASSERT_EQ(proto_read_door(r2, bytes(refusal), refusal.size(), in2), DoorFault::none);
    EXPECT_TRUE(in2.refused);
    EXPECT_EQ(in2.why, std::string(proto_refused_max, 'r'));
}

// A door of another version: its hello's version is read, whatever else
// the hello holds, so the client can say which version it met.
TEST(ConsoleProtocol, ADoorOfAnotherVersionIsKnownByItsHello)
{
    std::string wire = {1, 20, 0, 2, 0};
    wire += std::string(18, '\x01');
    DoorReader reader;
    DoorInput in;
    EXPECT_EQ(proto_read_door(reader, bytes(wire), wire.size(), in), DoorFault::none);
    EXPECT_TRUE(in.hello);
    EXPECT_EQ(reader.hello.version, 2);
}

struct DoorCase {
    const char* name;
    std::string after_hello;
    DoorFault fault;
};
// The case by its name in test output, not by its bytes.
void PrintTo(const DoorCase& c, std::ostream* os) { *os << c.name; }

class DoorFaults : public ::testing::TestWithParam<DoorCase> {};

TEST_P(DoorFaults, AreFoundAndStay)
{
    std::string wire;
    proto_put_door_hello(wire, DoorHello {});
    wire += GetParam().after_hello;
    DoorReader reader;
    DoorInput in;
    EXPECT_EQ(proto_read_door(reader, bytes(wire), wire.size(), in), GetParam().fault);
    std::string more;
    proto_put_ended(more);
    EXPECT_EQ(proto_read_door(reader, bytes(more), more.size(), in), GetParam().fault);
    EXPECT_FALSE(in.ended);
}

INSTANTIATE_TEST_SUITE_P(
    ConsoleProtocol, DoorFaults,
    ::testing::Values(DoorCase {"row_beyond", std::string("\x03\x05\x00\x19\x00\x01xa", 8), DoorFault::out_of_view},
                      DoorCase {"run_beyond", std::string("\x03\x07\x00\x00\x4f\x02xaya", 10), DoorFault::out_of_view},
                      DoorCase {"run_size", std::string("\x03\x07\x00\x00\x00\x01xaya", 10), DoorFault::bad_size},
                      DoorCase {"cursor_beyond", std::string("\x04\x03\x00\x50\x00\x01", 6), DoorFault::out_of_view},
                      DoorCase {"screen_short", std::string("\x02\x10\x00", 3), DoorFault::bad_size},
                      DoorCase {"bell_long", std::string("\x05\x05\x00", 3), DoorFault::bad_size},
                      DoorCase {"second_hello", std::string("\x01\x02\x00\x01\x00", 5), DoorFault::no_hello},
                      DoorCase {"unknown", std::string("\x63\x00\x00", 3), DoorFault::unknown_kind}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- the door's decoder of a client --------------------------------------

std::string hello_then(std::string_view rest)
{
    std::string out;
    proto_put_client_hello(out);
    out += rest;
    return out;
}

struct ClientCase {
    const char* name;
    std::string wire;
    ClientFault fault;
    std::string keys;
    bool detach;
};
// The case by its name in test output, not by its bytes.
void PrintTo(const ClientCase& c, std::ostream* os) { *os << c.name; }

class ClientMessages : public ::testing::TestWithParam<ClientCase> {};

// Fed whole and one byte at a time: the same verdict, the same keys.
TEST_P(ClientMessages, AreTakenOrRefused)
{
    const ClientCase& c = GetParam();
    for (bool bytewise : {false, true}) {
        ClientReader reader;
        ClientInput in;
        ClientFault fault = ClientFault::none;
        if (bytewise)
            for (char b : c.wire) fault = proto_read_client(reader, reinterpret_cast<std::uint8_t*>(&b), 1, in);
        else
            fault = proto_read_client(reader, bytes(c.wire), c.wire.size(), in);
        EXPECT_EQ(fault, c.fault) << (bytewise ? "bytewise" : "whole");
        EXPECT_EQ(in.keys, c.keys);
        EXPECT_EQ(in.detach, c.detach);
    }
}

std::string keys_of(std::size_t n)
{
    std::string out;
    proto_put_keys(out, std::string(n, 'k'));
    return out;
}

INSTANTIATE_TEST_SUITE_P(
    ConsoleProtocol, ClientMessages,
    ::testing::Values(
        ClientCase {"keys", hello_then(std::string("\x02\x03\x00" "a\x00\x3b", 6)), ClientFault::none,
                    std::string("a\x00\x3b", 3), false},
        ClientCase {"many_keys_split", hello_then(keys_of(300)), ClientFault::none, std::string(300, 'k'), false},
        ClientCase {"detach_ends_reading", hello_then(std::string("\x03\x00\x00\x02\x01\x00z", 7)), ClientFault::none,
                    "", true},
        ClientCase {"keys_first", std::string("\x02\x01\x00x", 4), ClientFault::no_hello, "", false},
        ClientCase {"hello_twice", hello_then(hello_then("")), ClientFault::no_hello, "", false},
        // Refused on its header: the 129 bytes it claims are never waited for.
        ClientCase {"keys_too_long", hello_then(std::string("\x02\x81\x00", 3)), ClientFault::bad_size, "", false},
        ClientCase {"keys_huge", hello_then(std::string("\x02\xff\xff", 3)), ClientFault::bad_size, "", false},
        ClientCase {"keys_empty", hello_then(std::string("\x02\x00\x00", 3)), ClientFault::bad_size, "", false},
        ClientCase {"detach_with_payload", hello_then(std::string("\x03\x01\x00x", 4)), ClientFault::bad_size, "", false},
        ClientCase {"hello_short", std::string("\x01\x01\x00\x01", 4), ClientFault::bad_size, "", false},
        ClientCase {"hello_too_long", std::string("\x01\x41\x00", 3), ClientFault::bad_size, "", false},
        ClientCase {"unknown_kind", hello_then(std::string("\x09\x00\x00", 3)), ClientFault::unknown_kind, "", false},
        ClientCase {"keys_after_fault_not_taken",
                    hello_then(std::string("\x02\x01\x00" "a" "\x07\x00\x00" "\x02\x01\x00" "b", 11)),
                    ClientFault::unknown_kind, "a", false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ConsoleProtocol, TheClientsHelloCarriesItsVersion)
{
    std::string wire = {1, 4, 0, 9, 0, 0, 0}; // a later client's longer hello
    ClientReader reader;
    ClientInput in;
    EXPECT_EQ(proto_read_client(reader, bytes(wire), wire.size(), in), ClientFault::none);
    EXPECT_TRUE(in.hello);
    EXPECT_EQ(in.version, 9);

    std::string ours;
    proto_put_client_hello(ours);
    ClientReader r2;
    ClientInput in2;
    EXPECT_EQ(proto_read_client(r2, bytes(ours), ours.size(), in2), ClientFault::none);
    EXPECT_EQ(in2.version, proto_version);
}

} // namespace
