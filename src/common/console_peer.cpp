// One attached client: its hello, keys and faults; the view it is sent.
#include "common/console_peer.h"

namespace {

// Tested before queueing, so one event may carry the queue past the bound; bytes already taken do
// not count.
bool room_for_event(const ConsolePeer& peer) { return proto_peer_pending(peer).size() < proto_peer_event_limit; }

} // namespace

void proto_peer_start(ConsolePeer& peer, const DoorHello& hello)
{
    peer = ConsolePeer {};
    peer.flags_sent = hello.flags;
    // The hello must be first in the queue: a DoorReader faults on other kinds that arrive before
    // it, a refusal excepted.
    proto_put_door_hello(peer.out, hello);
}

PeerVerdict proto_peer_take(ConsolePeer& peer, const std::uint8_t* data, std::size_t size, std::string& keys)
{
    ClientInput in;
    const ClientFault fault = proto_read_client(peer.reader, data, size, in);
    // Returning before greeted is set keeps refresh, status and bell from adding anything behind
    // the refusal. Keys in the same bytes are dropped.
    if (in.hello && in.version != proto_version) {
        proto_put_refused(peer.out, "this door speaks console protocol version " + std::to_string(proto_version) +
                                        "; the client speaks version " + std::to_string(in.version));
        return PeerVerdict::close_after_send;
    }
    if (in.hello) {
        peer.greeted = true;
        peer.wants = in.wants;
    }
    // Appended before the verdict, so keys that came ahead of a detach or a bad frame still reach
    // the caller.
    keys += in.keys;
    if (fault != ClientFault::none || in.detach) return PeerVerdict::close;
    return PeerVerdict::go_on;
}

bool proto_peer_refresh(ConsolePeer& peer, const ConsoleView& now, std::uint8_t flags)
{
    if (!peer.greeted || !proto_peer_views(peer)) return false;
    const std::size_t before = peer.out.size();
    // flags_sent starts as the flags of the hello, so no state frame goes out until they differ
    // from those.
    if (flags != peer.flags_sent) proto_put_state(peer.out, flags);
    peer.flags_sent = flags;
    if (!peer.sent_valid) proto_put_screen(peer.out, now);
    else proto_put_changes(peer.out, peer.sent, now);
    peer.sent = now;
    peer.sent_valid = true;
    return peer.out.size() != before;
}

bool proto_peer_status(ConsolePeer& peer, const DoorStatus& now)
{
    if (!peer.greeted || !(peer.wants & proto_want_status)) return false;
    if (peer.status_valid && peer.status_sent == now) return false;
    if (!room_for_event(peer)) return false;
    if (peer.status_valid && !now.folder.empty() && peer.status_sent.folder == now.folder) {
        // The folder went with the first one; the reader keeps it.
        DoorStatus brief = now;
        brief.folder.clear();
        proto_put_status(peer.out, brief);
    } else {
        proto_put_status(peer.out, now);
    }
    // The full status is kept, not the brief one, so the next call compares folders correctly.
    peer.status_sent = now;
    peer.status_valid = true;
    return true;
}

void proto_peer_bell(ConsolePeer& peer, std::uint16_t hz, std::uint16_t ms)
{
    if (peer.greeted && proto_peer_views(peer) && room_for_event(peer)) proto_put_bell(peer.out, hz, ms);
}

void proto_peer_end(ConsolePeer& peer) { proto_put_ended(peer.out); }

void proto_peer_sent(ConsolePeer& peer, std::size_t n)
{
    // Taken bytes stay in the string until all are gone; a partial send just moves the head.
    peer.out_head += n;
    if (peer.out_head >= peer.out.size()) {
        peer.out.clear();
        peer.out_head = 0;
    }
}
