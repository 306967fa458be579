// The console protocol's frames: writing them, and reading them back in
// whatever pieces the socket hands over.
#include "common/console_protocol.h"

#include <algorithm>

namespace {

// Low byte first, whatever the host's byte order: 0x1234 goes out as 34 12, and get_u16 puts it
// back together.
void put_u16(std::string& out, std::uint16_t v)
{
    out.push_back(static_cast<char>(v & 0xFF));
    out.push_back(static_cast<char>(v >> 8));
}

// The header is three bytes, the kind and then the payload size. The size is written before the
// payload, so each writer must know it exactly beforehand; a wrong one would make the reader take
// payload bytes for the next header.
void put_header(std::string& out, std::uint8_t kind, std::size_t size)
{
    out.push_back(static_cast<char>(kind));
    put_u16(out, static_cast<std::uint16_t>(size));
}

void put_door(std::string& out, DoorKind kind, std::size_t size) { put_header(out, static_cast<std::uint8_t>(kind), size); }

void put_client(std::string& out, ClientKind kind, std::size_t size)
{
    put_header(out, static_cast<std::uint8_t>(kind), size);
}

void put_cell(std::string& out, const ViewCell& cell)
{
    out.push_back(static_cast<char>(cell.ch));
    out.push_back(static_cast<char>(cell.attr));
}

void put_cursor_fields(std::string& out, const ConsoleView& view)
{
    out.push_back(static_cast<char>(view.cursor_col));
    out.push_back(static_cast<char>(view.cursor_row));
    out.push_back(view.cursor_visible ? 1 : 0);
}

std::uint16_t get_u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// A run costs a header of its own (frame and position, 6 bytes, three
// cells' worth); unchanged cells shorter than that between two changes are
// cheaper sent again than split around.
constexpr int run_join_gap = 3;

// Writes one cells frame for each run of changed cells in the row, and nothing for an equal row.
// Changes in columns 0 and 4 share a frame: 6 bytes plus five cells is 16, the same as two frames
// of 8. With the second change in column 5, joining would cost 18, so the run is split.
void put_row_changes(std::string& out, int row, const ViewCell* sent, const ViewCell* now)
{
    int col = 0;
    while (col < proto_cols) {
        if (sent[col] == now[col]) {
            ++col;
            continue;
        }
        int end = col + 1; // one past the last changed cell of the run
        // The gap is measured from end, which moves with each change found, so a run can grow
        // across several short gaps. Unchanged cells after the last change are not sent.
        for (int look = end; look < proto_cols && look - end <= run_join_gap; ++look)
            if (!(sent[look] == now[look])) end = look + 1;
        const int count = end - col;
        put_door(out, DoorKind::cells, 3 + static_cast<std::size_t>(count) * 2);
        out.push_back(static_cast<char>(row));
        out.push_back(static_cast<char>(col));
        out.push_back(static_cast<char>(count));
        for (int c = col; c < end; ++c) put_cell(out, now[c]);
        col = end;
    }
}

// The payload limit of a client's message kind (SIZE_MAX: no such kind)
// and its smallest size.
std::size_t client_max(std::uint8_t kind, std::size_t& min)
{
    switch (static_cast<ClientKind>(kind)) {
    case ClientKind::hello: min = proto_client_hello_size; return proto_hello_max;
    case ClientKind::keys: min = 1; return proto_keys_max;
    case ClientKind::detach: min = 0; return 0;
    }
    min = 0;
    return SIZE_MAX;
}

// The same for the door's kinds. A hello may be as short as its two version bytes, so that a door
// of another version can still be recognised; take_door_message checks the rest. A cells frame
// needs at least 5 bytes: row, column, count and one cell. Where both limits are equal the size is
// fixed.
std::size_t door_max(std::uint8_t kind, std::size_t& min)
{
    switch (static_cast<DoorKind>(kind)) {
    case DoorKind::hello: min = 2; return proto_hello_max;
    case DoorKind::screen: min = proto_screen_size; return proto_screen_size;
    case DoorKind::cells: min = 5; return proto_cells_max;
    case DoorKind::cursor: min = proto_cursor_size; return proto_cursor_size;
    case DoorKind::bell: min = proto_bell_size; return proto_bell_size;
    case DoorKind::state: min = proto_state_size; return proto_state_size;
    case DoorKind::ended: min = 0; return 0;
    case DoorKind::refused: min = 0; return proto_refused_max;
    case DoorKind::status: min = proto_status_min; return proto_status_max;
    }
    min = 0;
    return SIZE_MAX;
}

// Handles one whole frame whose size read_frames has already checked. The first must be a hello,
// and a second hello is the same fault as a missing one.
ClientFault take_client_message(ClientReader& r, ClientInput& in)
{
    const auto kind = static_cast<ClientKind>(r.header[0]);
    if (!r.hello_seen) {
        if (kind != ClientKind::hello) return ClientFault::no_hello;
        r.hello_seen = true;
        in.hello = true;
        in.version = get_u16(r.payload);
        // The wants byte is optional; a hello without it counts as asking for nothing special. The
        // size has to be tested, since payload[2] would otherwise be left from no frame at all.
        in.wants = r.payload_need >= proto_client_hello_wants_size ? r.payload[2] : 0;
        return ClientFault::none;
    }
    switch (kind) {
    case ClientKind::hello: return ClientFault::no_hello;
    case ClientKind::keys: in.keys.append(reinterpret_cast<const char*>(r.payload), r.payload_need); break;
    case ClientKind::detach:
        // The reader's flag stops read_frames, so bytes behind the detach are not decoded;
        // in.detach tells the caller of this call.
        r.detached = true;
        in.detach = true;
        break;
    }
    return ClientFault::none;
}

// One length-prefixed text of a status at p[at]; false when it runs past
// the payload or past its bound.
bool take_text(std::string& text, const std::uint8_t* p, std::size_t size, std::size_t& at)
{
    if (at >= size) return false;
    const std::size_t n = p[at++];
    if (n > proto_status_text_max || n > size - at) return false;
    text.assign(reinterpret_cast<const char*>(p + at), n);
    at += n;
    return true;
}

// The fields this version knows; what a later one adds after them is left.
bool take_status(DoorStatus& status, const std::uint8_t* p, std::size_t size)
{
    // Built in a local and moved over at the end, so a status that turns out malformed leaves the
    // last good one untouched. The fixed fields are read without a check here because read_frames
    // has enforced the minimum size.
    DoorStatus s;
    s.activity = static_cast<DoorActivity>(p[0]);
    s.seconds_left = p[1];
    std::uint64_t since = 0;
    // The eight bytes arrive lowest first, so the loop starts from the highest, p[9], and shifts
    // each next one in below it.
    for (int i = 7; i >= 0; --i) since = since << 8 | p[2 + i];
    s.since = static_cast<std::int64_t>(since);
    std::size_t at = 10;
    if (!take_text(s.caller, p, size, at) || !take_text(s.reason, p, size, at)) return false;
    // The door omits a folder it has sent before, so the known one is carried over, and replaced
    // when this frame brings a non-empty one.
    s.folder = status.folder;
    if (size - at >= 2) {
        const std::size_t n = get_u16(p + at);
        at += 2;
        if (n > proto_status_folder_max || n > size - at) return false;
        if (n) s.folder.assign(reinterpret_cast<const char*>(p + at), n);
    }
    status = std::move(s);
    return true;
}

// Cut before the length is written, so that the length byte matches the bytes that follow and the
// size proto_put_status has already put in the header.
void put_text(std::string& out, std::string_view text)
{
    text = text.substr(0, proto_status_text_max);
    out.push_back(static_cast<char>(text.size()));
    out.append(text);
}

// The bytes are unsigned, so only the upper bounds need a test.
bool cursor_in_view(const std::uint8_t* p) { return p[0] < proto_cols && p[1] < proto_rows; }

void take_cursor(ConsoleView& view, const std::uint8_t* p)
{
    view.cursor_col = p[0];
    view.cursor_row = p[1];
    view.cursor_visible = p[2] != 0;
}

// Applies one whole frame to the reader's lasting state and marks in the DoorInput what changed.
// Positions are checked before the view is touched, so a frame that faults leaves the view as it
// was.
DoorFault take_door_message(DoorReader& r, DoorInput& in)
{
    const auto kind = static_cast<DoorKind>(r.header[0]);
    const std::uint8_t* p = r.payload;
    const std::size_t size = r.payload_need;
    // A refusal is accepted without a hello; everything else needs one first.
    if (!r.hello_seen && kind != DoorKind::hello && kind != DoorKind::refused) return DoorFault::no_hello;
    switch (kind) {
    case DoorKind::hello:
        if (r.hello_seen) return DoorFault::no_hello;
        r.hello_seen = true;
        in.hello = true;
        r.hello.version = get_u16(p);
        // A door of another version says no more than its version here.
        if (r.hello.version != proto_version) return DoorFault::none;
        if (size < proto_door_hello_first_size) return DoorFault::bad_size;
        r.hello.node = get_u16(p + 2);
        r.hello.pid = static_cast<std::uint32_t>(get_u16(p + 4)) | static_cast<std::uint32_t>(get_u16(p + 6)) << 16;
        r.hello.flags = p[8];
        r.hello.features = size >= proto_door_hello_size ? p[9] : 0;
        r.flags = r.hello.flags;
        in.flags_changed = true;
        return DoorFault::none;
    case DoorKind::screen: {
        // The cursor fields follow the cells, which lie row by row at two bytes each.
        const std::uint8_t* cursor = p + proto_rows * proto_cols * 2;
        if (!cursor_in_view(cursor)) return DoorFault::out_of_view;
        for (int row = 0; row < proto_rows; ++row)
            for (int col = 0; col < proto_cols; ++col) {
                const std::uint8_t* c = p + (row * proto_cols + col) * 2;
                r.view.cells[row][col] = ViewCell {c[0], c[1]};
            }
        take_cursor(r.view, cursor);
        r.screen_seen = true;
        in.view_changed = true;
        return DoorFault::none;
    }
    case DoorKind::cells: {
        const int row = p[0], col = p[1], count = p[2];
        // The count must agree with the frame's size exactly: two cells need 3 + 4 = 7 bytes. This
        // keeps the loop below within the payload received.
        if (size != 3 + static_cast<std::size_t>(count) * 2) return DoorFault::bad_size;
        // The sum is computed in int, so a large column and count cannot wrap round and pass.
        if (row >= proto_rows || count == 0 || col + count > proto_cols) return DoorFault::out_of_view;
        for (int i = 0; i < count; ++i) r.view.cells[row][col + i] = ViewCell {p[3 + i * 2], p[4 + i * 2]};
        in.view_changed = true;
        return DoorFault::none;
    }
    case DoorKind::cursor:
        if (!cursor_in_view(p)) return DoorFault::out_of_view;
        take_cursor(r.view, p);
        in.view_changed = true;
        return DoorFault::none;
    // Bells are collected in order, since one call may decode several; view changes merge into the
    // one view.
    case DoorKind::bell: in.bells.push_back(DoorBell {get_u16(p), get_u16(p + 2)}); return DoorFault::none;
    case DoorKind::state:
        r.flags = p[0];
        in.flags_changed = true;
        return DoorFault::none;
    case DoorKind::ended:
        r.ended = true;
        in.ended = true;
        return DoorFault::none;
    case DoorKind::status:
        if (!take_status(r.status, p, size)) return DoorFault::bad_size;
        r.status_seen = true;
        in.status_changed = true;
        return DoorFault::none;
    case DoorKind::refused:
        in.refused = true;
        in.why.assign(reinterpret_cast<const char*>(p), size);
        // A refusal ends the stream as ended does: read_frames stops here and later calls decode
        // nothing.
        r.ended = true;
        return DoorFault::none;
    }
    return DoorFault::unknown_kind;
}

// The frame loop both decoders share: a frame's kind and size are checked
// as soon as its header is in, before a byte of its payload is taken; take
// gets each whole frame. It stops at a fault, or once stop is set (a
// client's detach, the door's end).
template <class Reader, class Take>
auto read_frames(Reader& r, const bool& stop, const std::uint8_t* data, std::size_t size,
                 std::size_t (*limits)(std::uint8_t, std::size_t&), Take take)
{
    using Fault = decltype(r.fault);
    std::size_t at = 0;
    // Both conditions live in the reader, so a fault or an end lasts: later calls return at once
    // with the same fault. stop is a reference, so a flag set by take ends the loop before the
    // next frame.
    while (at < size && r.fault == Fault::none && !stop) {
        if (r.header_have < proto_header_size) {
            r.header[r.header_have++] = data[at++];
            if (r.header_have < proto_header_size) continue;
            std::size_t min = 0;
            const std::size_t max = limits(r.header[0], min);
            // The size is checked against limits right below, before the payload branch can copy
            // into r.payload.
            r.payload_need = get_u16(r.header + 1);
            r.payload_have = 0;
            if (max == SIZE_MAX) r.fault = Fault::unknown_kind;
            else if (r.payload_need > max || r.payload_need < min) r.fault = Fault::bad_size;
        } else {
            // Takes what this call has, up to the end of the frame; the rest is awaited in later
            // calls. Of a 10-byte payload with 4 bytes at hand, 4 are copied now and 6 remain.
            const std::size_t n = std::min(size - at, r.payload_need - r.payload_have);
            std::copy(data + at, data + at + n, r.payload + r.payload_have);
            r.payload_have += n;
            at += n;
        }
        // Tested in the same pass that completes the header, so a frame without payload, such as
        // detach, is handled even when no byte follows it.
        if (r.fault == Fault::none && r.header_have == proto_header_size && r.payload_have == r.payload_need) {
            r.fault = take(r);
            // Reset after take, which still reads the kind from the header.
            r.header_have = 0;
        }
    }
    return r.fault;
}

} // namespace

void proto_put_door_hello(std::string& out, const DoorHello& hello)
{
    put_door(out, DoorKind::hello, proto_door_hello_size);
    put_u16(out, hello.version);
    put_u16(out, hello.node);
    // The 32-bit pid goes as two halves, low one first, which take_door_message joins again.
    put_u16(out, static_cast<std::uint16_t>(hello.pid & 0xFFFF));
    put_u16(out, static_cast<std::uint16_t>(hello.pid >> 16));
    out.push_back(static_cast<char>(hello.flags));
    out.push_back(static_cast<char>(hello.features));
}

void proto_put_screen(std::string& out, const ConsoleView& view)
{
    put_door(out, DoorKind::screen, proto_screen_size);
    for (const auto& row : view.cells)
        for (const ViewCell& cell : row) put_cell(out, cell);
    put_cursor_fields(out, view);
}

// Writes nothing when the two views are equal; proto_peer_refresh relies on that to report that
// there was nothing to send.
void proto_put_changes(std::string& out, const ConsoleView& sent, const ConsoleView& now)
{
    for (int row = 0; row < proto_rows; ++row) put_row_changes(out, row, sent.cells[row], now.cells[row]);
    if (sent.cursor_col != now.cursor_col || sent.cursor_row != now.cursor_row ||
        sent.cursor_visible != now.cursor_visible) {
        put_door(out, DoorKind::cursor, proto_cursor_size);
        put_cursor_fields(out, now);
    }
}

void proto_put_bell(std::string& out, std::uint16_t hz, std::uint16_t ms)
{
    put_door(out, DoorKind::bell, proto_bell_size);
    put_u16(out, hz);
    put_u16(out, ms);
}

void proto_put_state(std::string& out, std::uint8_t flags)
{
    put_door(out, DoorKind::state, proto_state_size);
    out.push_back(static_cast<char>(flags));
}

void proto_put_status(std::string& out, const DoorStatus& status)
{
    const std::size_t caller = std::min(status.caller.size(), proto_status_text_max);
    const std::size_t reason = std::min(status.reason.size(), proto_status_text_max);
    // A folder cut short would name another one: too long, it is left out.
    const std::size_t folder = status.folder.size() <= proto_status_folder_max ? status.folder.size() : 0;
    // The header comes first, so the lengths are settled above with the same cuts put_text makes.
    // The folder adds its two length bytes only when it is sent: a 10-byte folder adds 12.
    put_door(out, DoorKind::status, proto_status_min + caller + reason + (folder ? 2 + folder : 0));
    out.push_back(static_cast<char>(status.activity));
    out.push_back(static_cast<char>(status.seconds_left));
    // Shifted as unsigned, so a negative time survives the trip: -1 is sent as eight FF bytes and
    // read back as -1.
    const auto since = static_cast<std::uint64_t>(status.since);
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((since >> (8 * i)) & 0xFF));
    put_text(out, status.caller);
    put_text(out, status.reason);
    if (folder) {
        put_u16(out, static_cast<std::uint16_t>(folder));
        out.append(status.folder);
    }
}

void proto_put_ended(std::string& out) { put_door(out, DoorKind::ended, 0); }

void proto_put_refused(std::string& out, std::string_view why)
{
    // Cut before the header is written, so the size sent is that of the shortened text and within
    // the reader's limit.
    why = why.substr(0, proto_refused_max);
    put_door(out, DoorKind::refused, why.size());
    out.append(why);
}

void proto_put_client_hello(std::string& out, std::uint8_t wants)
{
    // With no wants the shorter hello is sent, which the door reads as wants of 0.
    put_client(out, ClientKind::hello, wants ? proto_client_hello_wants_size : proto_client_hello_size);
    put_u16(out, proto_version);
    if (wants) out.push_back(static_cast<char>(wants));
}

void proto_put_keys(std::string& out, std::string_view keys)
{
    // Long input is split: one byte more than proto_keys_max makes two frames, the second with one
    // byte. Empty input writes nothing, as a keys frame without payload would be a fault at the
    // door.
    while (!keys.empty()) {
        std::string_view part = keys.substr(0, proto_keys_max);
        put_client(out, ClientKind::keys, part.size());
        out.append(part);
        keys.remove_prefix(part.size());
    }
}

void proto_put_detach(std::string& out) { put_client(out, ClientKind::detach, 0); }

ClientFault proto_read_client(ClientReader& r, const std::uint8_t* data, std::size_t size, ClientInput& in)
{
    // Results are added to in, so one call may yield the hello and keys from several frames.
    return read_frames(r, r.detached, data, size, client_max,
                       [&in](ClientReader& reader) { return take_client_message(reader, in); });
}

DoorFault proto_read_door(DoorReader& r, const std::uint8_t* data, std::size_t size, DoorInput& in)
{
    return read_frames(r, r.ended, data, size, door_max,
                       [&in](DoorReader& reader) { return take_door_message(reader, in); });
}
