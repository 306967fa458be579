// The console protocol: what a running door and an attached terminal say to
// each other over the door's console socket (docs/console-protocol.md).
//
// Principles of operation
// - Pure: bytes in, state out; no I/O. The door's host and the client both
//   use it, so it sits below every layer that touches a descriptor.
// - Every message is a frame: kind (1 byte), payload length (2 bytes, low
//   byte first), payload. Each kind has a largest payload; a frame that
//   claims more is refused before a byte of its payload is taken.
// - The door sends state, never a stream of console output: the whole view
//   on attach, then the cells that differ from what that client was last
//   sent. A client that falls behind is sent one diff against the newest
//   view when it has room again, never the steps in between.
// - Hello first, both ways, version first in it, so that a peer of another
//   version can always be told so.
//
// Operations
//   proto_put_*            append one message (or a view's diff) to a buffer
//   proto_read_client      the door's decoder of what a client sends
//   proto_read_door        the client's decoder of what the door sends
//   proto_put_status       what the door is doing, for a monitor
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

constexpr std::uint16_t proto_version = 1;
constexpr std::size_t proto_header_size = 3;

constexpr int proto_cols = 80;
constexpr int proto_rows = 25;

// Door to client.
enum class DoorKind : std::uint8_t {
    hello = 1,   // version u16, node u16, pid u32, flags u8
    screen = 2,  // 25x80 cells (char, attr), cursor col, row, visible
    cells = 3,   // row, first col, count, then count cells
    cursor = 4,  // col, row, visible
    bell = 5,    // hz u16, ms u16 (0, 0: a plain ring)
    state = 6,   // flags u8
    ended = 7,   // nothing
    refused = 8, // why, as text
    status = 9,  // what the door is doing (DoorStatus), to clients that asked
};

// Client to door.
enum class ClientKind : std::uint8_t {
    hello = 1,  // version u16, then wants u8 (optional)
    keys = 2,   // key bytes as the local keyboard gives them
    detach = 3, // nothing
};

// Largest payloads. A hello may grow in later versions; its version comes
// first and is all a peer of another version reads.
constexpr std::size_t proto_hello_max = 64;
constexpr std::size_t proto_door_hello_size = 10;
// What a door of the first build of version 1 sent: no features byte.
constexpr std::size_t proto_door_hello_first_size = 9;
constexpr std::size_t proto_client_hello_size = 2;
constexpr std::size_t proto_client_hello_wants_size = 3;
constexpr std::size_t proto_screen_size = proto_rows * proto_cols * 2 + 3;
constexpr std::size_t proto_cells_max = 3 + proto_cols * 2;
constexpr std::size_t proto_cursor_size = 3;
constexpr std::size_t proto_bell_size = 4;
constexpr std::size_t proto_state_size = 1;
constexpr std::size_t proto_refused_max = 240;
constexpr std::size_t proto_keys_max = 128;
// A status: activity, seconds left, since (8 bytes), then the caller's name
// and the last reason, each a length byte and its bytes, then (optional) the
// door's folder, a u16 length and its bytes. A later version may add fields
// after these; a reader takes what it knows.
constexpr std::size_t proto_status_min = 12;
constexpr std::size_t proto_status_max = 512;
constexpr std::size_t proto_status_text_max = 64;
constexpr std::size_t proto_status_folder_max = 360;

// Door flags (hello and state).
constexpr std::uint8_t proto_flag_paging = 0x01;

// Door features (hello): what this door can send when asked.
constexpr std::uint8_t proto_feature_status = 0x01;

// What a client asks for (its hello's wants byte; none without it).
constexpr std::uint8_t proto_want_status = 0x01; // status messages
constexpr std::uint8_t proto_want_no_view = 0x02; // no screen, diffs, bells or state

// Where a door is in its call, as a monitor shows it. Numbers are stored.
enum class DoorActivity : std::uint8_t {
    starting = 0,      // the call is being set up
    credits = 1,
    page_screen = 2,   // the page display file
    reason = 3,        // the caller types the reason
    paging = 4,        // the sysop's tones ring, seconds left counted
    chat = 5,
    not_available = 6, // nobody answered
    display = 7,       // a display file of its own
    outside_hours = 8, // a page outside the paging hours
};

struct DoorStatus {
    DoorActivity activity = DoorActivity::starting;
    std::uint8_t seconds_left = 0; // while paging
    std::int64_t since = 0;        // when the activity began, seconds since 1970 (UTC)
    std::string caller;            // CP437, at most proto_status_text_max bytes
    std::string reason;            // the last page's, CP437, the same bound
    // The door's working folder (absolute), where its notes.log is. Sent in
    // the first status a client gets; a reader keeps it while later ones
    // leave it out. Empty when unknown or longer than the bound.
    std::string folder;
    bool operator==(const DoorStatus&) const = default;
};

struct ViewCell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    bool operator==(const ViewCell&) const = default;
};

// The console as a client sees it: every cell, status row included, and
// the cursor (0-based absolute positions).
struct ConsoleView {
    ViewCell cells[proto_rows][proto_cols];
    std::uint8_t cursor_col = 0;
    std::uint8_t cursor_row = 0;
    bool cursor_visible = true;
    bool operator==(const ConsoleView&) const = default;
};

struct DoorHello {
    std::uint16_t version = proto_version;
    std::uint16_t node = 0;
    std::uint32_t pid = 0;
    std::uint8_t flags = 0;
    std::uint8_t features = 0; // 0 from a door that sent none
};

// ---- the door's side ------------------------------------------------------

void proto_put_door_hello(std::string& out, const DoorHello& hello);
void proto_put_screen(std::string& out, const ConsoleView& view);
// What turns sent into now: runs of changed cells, then the cursor when it
// moved. Nothing when they are the same.
void proto_put_changes(std::string& out, const ConsoleView& sent, const ConsoleView& now);
void proto_put_bell(std::string& out, std::uint16_t hz, std::uint16_t ms);
void proto_put_state(std::string& out, std::uint8_t flags);
// The texts are cut to proto_status_text_max bytes.
void proto_put_status(std::string& out, const DoorStatus& status);
void proto_put_ended(std::string& out);
// why is cut to proto_refused_max bytes.
void proto_put_refused(std::string& out, std::string_view why);

// The door's decoder of one client's bytes. The first message must be a
// hello; after a detach nothing more is read.
enum class ClientFault : std::uint8_t {
    none,
    no_hello,     // something else came first, or a second hello
    unknown_kind,
    bad_size,     // larger than its kind allows (or empty keys, short hello)
};

struct ClientReader {
    std::uint8_t header[proto_header_size] {};
    std::size_t header_have = 0;
    std::uint8_t payload[proto_keys_max > proto_hello_max ? proto_keys_max : proto_hello_max] {};
    std::size_t payload_need = 0;
    std::size_t payload_have = 0;
    bool hello_seen = false;
    bool detached = false;
    ClientFault fault = ClientFault::none;
};

// What one call found. version is set by the hello (0 before).
struct ClientInput {
    bool hello = false;
    std::uint16_t version = 0;
    std::uint8_t wants = 0; // proto_want_* (0 from a hello without it)
    std::string keys;
    bool detach = false;
};

// Takes size bytes; returns the fault (none: all taken, or the client has
// detached). A fault stays: that client is to be closed.
ClientFault proto_read_client(ClientReader& reader, const std::uint8_t* data, std::size_t size, ClientInput& in);

// ---- the client's side ----------------------------------------------------

// wants 0 sends the two-byte hello every version-1 door reads.
void proto_put_client_hello(std::string& out, std::uint8_t wants = 0);
// In as many messages as it takes.
void proto_put_keys(std::string& out, std::string_view keys);
void proto_put_detach(std::string& out);

enum class DoorFault : std::uint8_t {
    none,
    no_hello,
    unknown_kind,
    bad_size,
    out_of_view, // cells or a cursor beyond 80x25
};

struct DoorReader {
    std::uint8_t header[proto_header_size] {};
    std::size_t header_have = 0;
    std::uint8_t payload[proto_screen_size] {}; // the largest of the door's kinds
    std::size_t payload_need = 0;
    std::size_t payload_have = 0;
    bool hello_seen = false;
    bool screen_seen = false;
    bool ended = false;
    DoorFault fault = DoorFault::none;
    DoorHello hello;
    std::uint8_t flags = 0;
    ConsoleView view;
    bool status_seen = false;
    DoorStatus status;
};

struct DoorBell {
    std::uint16_t hz = 0;
    std::uint16_t ms = 0;
};

// What one call found: the view (in the reader) changed, bells, and so on.
struct DoorInput {
    bool hello = false;
    bool view_changed = false;
    bool flags_changed = false;
    bool status_changed = false;
    std::vector<DoorBell> bells;
    bool ended = false;
    bool refused = false;
    std::string why; // the door's text when refused
};

DoorFault proto_read_door(DoorReader& reader, const std::uint8_t* data, std::size_t size, DoorInput& in);
