// One attached client as the door keeps it: what it sent, what it was last
// sent, and the bytes it has not taken yet.
//
// Principles of operation
// - Pure, like the protocol: the door's host moves the bytes, this decides
//   them.
// - Coalescing by construction: the door never queues screen changes. When
//   a client has taken everything (its queue is empty), proto_peer_refresh
//   queues one diff from the view it was last sent to the view now; while
//   it has not, nothing is added but bells, and those only up to a bound.
//   A client that stops reading therefore costs one view and a small queue,
//   however long it sleeps and however much the screen changes.
// - A client of another version is sent a refusal naming both versions;
//   any fault closes it.
//
// Operations
//   proto_peer_start     on accept: the door's hello queued
//   proto_peer_take      the client's bytes in; its keys out; whether to close
//   proto_peer_refresh   on room: a diff to the newest view (the whole screen
//                        first) and the flags when they changed
//   proto_peer_status    the door's status, to a client that asked for it,
//                        when it changed (a monitor asks for nothing else)
//   proto_peer_bell/proto_peer_end   events queued
//   proto_peer_sent      the socket took n bytes
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/console_protocol.h"

// Bells beyond this many queued bytes are dropped for that client.
constexpr std::size_t proto_peer_event_limit = 4096;

struct ConsolePeer {
    ClientReader reader;
    bool greeted = false;   // its hello came: it is sent the view from now on
    bool sent_valid = false;
    ConsoleView sent;       // what it was last sent
    std::uint8_t flags_sent = 0;
    std::uint8_t wants = 0; // what its hello asked for (proto_want_*)
    bool status_valid = false;
    DoorStatus status_sent;
    std::string out;        // queued bytes; out_head of them already taken
    std::size_t out_head = 0;
};

enum class PeerVerdict {
    go_on,
    close_after_send, // a refusal is queued: send it, then close
    close,            // a fault, or the client detached
};

void proto_peer_start(ConsolePeer& peer, const DoorHello& hello);
// Takes what the client sent; its keys are appended to keys.
PeerVerdict proto_peer_take(ConsolePeer& peer, const std::uint8_t* data, std::size_t size, std::string& keys);
// Called when the client's socket has room and its queue is empty: queues
// the whole screen the first time, then the changes since. False when
// there is nothing to send.
bool proto_peer_refresh(ConsolePeer& peer, const ConsoleView& now, std::uint8_t flags);
// Queues the status when the client wants it and it differs from what it
// was last sent; a client whose queue is over the event bound gets it later
// (the next call after it has read). True when something was queued.
bool proto_peer_status(ConsolePeer& peer, const DoorStatus& now);
// A client that asked for the status alone: no view is built for it.
inline bool proto_peer_views(const ConsolePeer& peer) { return !(peer.wants & proto_want_no_view); }
void proto_peer_bell(ConsolePeer& peer, std::uint16_t hz, std::uint16_t ms);
void proto_peer_end(ConsolePeer& peer);

// What is queued and not taken yet.
inline std::string_view proto_peer_pending(const ConsolePeer& peer)
{
    return std::string_view(peer.out).substr(peer.out_head);
}
void proto_peer_sent(ConsolePeer& peer, std::size_t n);
