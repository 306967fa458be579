// libFuzzer: the gateway's decoder of what a browser sends over its
// WebSocket. The first input byte says whether the rest is a binary or a
// text message. Every input must
// - decode as keys only when binary, 1-128 bytes, the keys being the input;
// - decode a secret only as 64 lower-case hex digits after its word;
// - decode a page link's code only for a node 1-65535 and 64 hex digits,
//   each written as the input wrote it;
// - decode an attach only for a node 1-65535 written as the input wrote it;
// - give JSON for the board whose strings hold no raw control byte or quote.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "web/web_wire.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0) return 0;
    const bool binary = data[0] & 1;
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    const BrowserMessage m = web_read_browser(body, binary);
    switch (m.kind) {
    case BrowserKind::keys:
        if (!binary || m.keys != body || m.keys.empty() || m.keys.size() > 128) std::abort();
        break;
    case BrowserKind::device:
    case BrowserKind::pair:
    case BrowserKind::session:
    case BrowserKind::code: {
        if (binary || m.secret.size() != 64) std::abort();
        for (char c : m.secret)
            if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) std::abort();
        std::string word = m.kind == BrowserKind::device ? "device " : m.kind == BrowserKind::pair ? "pair " : "session ";
        if (m.kind == BrowserKind::code) {
            if (m.node < 1 || m.node > 65535) std::abort();
            word = "code " + std::to_string(m.node) + " ";
        }
        if (word + m.secret != body) std::abort();
        break;
    }
    case BrowserKind::attach:
        if (binary || m.node < 1 || m.node > 65535 || "attach " + std::to_string(m.node) != body) std::abort();
        break;
    case BrowserKind::ping:
    case BrowserKind::detach:
        if (binary || body != (m.kind == BrowserKind::ping ? "ping" : "detach")) std::abort();
        break;
    case BrowserKind::bad: break;
    }

    // The same bytes as a caller's name and reason: the JSON stays JSON.
    BoardNode n;
    n.have_status = true;
    n.status.caller = body.substr(0, 64);
    n.status.reason = body.size() > 64 ? body.substr(64, 64) : "";
    const std::string json = web_json_board({n});
    bool in_string = false, escaped = false;
    for (char c : json) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (in_string && u < 0x20) std::abort();
        if (escaped) escaped = false;
        else if (in_string && c == '\\') escaped = true;
        else if (c == '"') in_string = !in_string;
    }
    if (in_string) std::abort();
    return 0;
}
