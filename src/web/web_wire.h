// What a browser and the gateway say over the WebSocket.
//
// Principles of operation
// - Pure: one WebSocket message in, one decoded value out; no I/O. Every
//   byte a browser sends passes web_read_browser first (it is fuzzed).
// - Browser to gateway: text messages of a word and an argument
//   ("device <64 hex>", "pair <64 hex>", "code <node> <64 hex>", "session
//   <64 hex>", "attach 3", "detach", "ping"), and
//   binary messages of keys (1-128 bytes, the door's local keys: CP437
//   bytes, 0 and a scan code for an extended key).
// - Gateway to browser: text messages are JSON objects with a "t" field
//   (welcome, paired, session, denied, board, ring, attached, detached,
//   pong);
//   binary messages are the console protocol's door frames (screen, cells,
//   cursor, bell, state, ended), the browser's copy of the node's view.
//
// Operations
//   web_read_browser     decode one message from a browser
//   web_json_*           the gateway's text messages
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/console_protocol.h"

// A text message longer than this is refused; a secret is 64 hex digits.
constexpr std::size_t web_text_max = 80;
constexpr std::size_t web_secret_hex = 64;

enum class BrowserKind : std::uint8_t {
    bad,     // anything else: the socket is closed
    device,  // a device token (login)
    pair,    // a pairing secret (login, once per device)
    code,    // a page alert's one-time code for a node (login)
    session, // the session token a code was exchanged for (login)
    attach,  // a node's screen and keys
    detach,
    keys,
    ping,    // the page's heartbeat
};

struct BrowserMessage {
    BrowserKind kind = BrowserKind::bad;
    std::string secret; // device, pair: 64 lower-case hex digits
    int node = 0;       // attach, code: 1-65535
    std::string keys;   // keys: 1-128 bytes
};

BrowserMessage web_read_browser(std::string_view data, bool binary);

// One node as the board shows it.
struct BoardNode {
    int node = 0;
    int pid = 0;
    std::string path; // its socket: what identifies the row
    bool have_status = false;
    DoorStatus status;
    bool paging = false;
    std::string note; // why the door is not shown (its refusal), UTF-8
};

// JSON string contents: quotes, backslashes and control characters escaped;
// text is UTF-8.
std::string web_json_escape(std::string_view text);
// The board; CP437 texts are shown as UTF-8. unread: the callers' notes
// not yet read in the doors' folders.
std::string web_json_board(const std::vector<BoardNode>& nodes, int unread = 0);
std::string web_json_welcome(std::string_view device);
std::string web_json_paired(std::string_view device, std::string_view token_hex);
// A code's login: the token for reconnects to that node.
std::string web_json_session(int node, std::string_view token_hex);
std::string web_json_denied(std::string_view why);
std::string web_json_ring(int node);
std::string web_json_attached(int node);
std::string web_json_detached(int node, std::string_view why);
std::string web_json_pong();
