// The browser's messages decoded, and the gateway's JSON made.
#include "web/web_wire.h"

#include <cstdio>

// cp437_text_to_utf8 is pure table code; the gateway's board needs the same
// glyphs the sysop's terminal draws.
#include "host/cp437.h"

namespace {

// Decodes one WebSocket message into a BrowserMessage and builds the JSON texts sent back, with no
// state kept between calls. web_read_browser starts from a result of kind bad and gives it another
// kind only once the whole message has matched, so whatever falls through is refused. The two
// small checks at the top vet the arguments of its text commands. On the way out, literal keys are
// joined with numbers and with texts that go through web_json_escape; the board's CP437 texts are
// converted to UTF-8 before that.
bool lower_hex(std::string_view text)
{
    if (text.size() != web_secret_hex) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

bool node_number(std::string_view text, int& node)
{
    // Five digits keep value at 99999 or less, so the int cannot overflow before the range check.
    // Refusing a leading 0 rules out node 0 as well as padded forms such as 007.
    if (text.empty() || text.size() > 5 || text[0] == '0') return false;
    int value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + (c - '0');
    }
    if (value > 65535) return false;
    // node is written only on success: 70000 passes the digit loop, fails the range check and
    // leaves the caller's value as it was.
    node = value;
    return true;
}

const char* activity_name(DoorActivity activity)
{
    switch (activity) {
    case DoorActivity::starting: return "starting";
    case DoorActivity::credits: return "credits";
    case DoorActivity::page_screen: return "page screen";
    case DoorActivity::reason: return "reason";
    case DoorActivity::paging: return "paging";
    case DoorActivity::chat: return "chat";
    case DoorActivity::not_available: return "not available";
    case DoorActivity::display: return "display";
    case DoorActivity::outside_hours: return "outside hours";
    }
    // A value outside the list ends here, and web_json_board then writes its number instead. With
    // no default label, a compiler can warn when an enumerator has no case.
    return nullptr;
}

} // namespace

BrowserMessage web_read_browser(std::string_view data, bool binary)
{
    BrowserMessage m;
    if (binary) {
        if (data.empty() || data.size() > proto_keys_max) return m;
        m.kind = BrowserKind::keys;
        m.keys = std::string(data);
        return m;
    }
    if (data.size() > web_text_max) return m;
    const std::size_t space = data.find(' ');
    // Without a space find gives npos, and substr then takes the whole text as the word.
    const std::string_view word = data.substr(0, space);
    const std::string_view arg = space == std::string_view::npos ? std::string_view() : data.substr(space + 1);
    // Tells "ping" from "ping " with a trailing space: the second has an argument, though an empty
    // one, and stays bad.
    const bool bare = space == std::string_view::npos;
    if (word == "ping" && bare) m.kind = BrowserKind::ping;
    else if (word == "detach" && bare) m.kind = BrowserKind::detach;
    else if (word == "attach" && node_number(arg, m.node)) m.kind = BrowserKind::attach;
    else if (word == "code") {
        // "code N HEX": a page alert's link, for node N.
        const std::size_t gap = arg.find(' ');
        // A second space would fall into the secret's part and fail lower_hex. node_number may
        // have set m.node before the hex check fails, so node has no meaning while kind is bad.
        if (gap != std::string_view::npos && node_number(arg.substr(0, gap), m.node) && lower_hex(arg.substr(gap + 1))) {
            m.kind = BrowserKind::code;
            m.secret = std::string(arg.substr(gap + 1));
        }
    } else if (word == "session" && lower_hex(arg)) {
        m.kind = BrowserKind::session;
        m.secret = std::string(arg);
    } else if ((word == "device" || word == "pair") && lower_hex(arg)) {
        m.kind = word == "device" ? BrowserKind::device : BrowserKind::pair;
        m.secret = std::string(arg);
    }
    return m;
}

std::string web_json_escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        // Bytes of a UTF-8 sequence are 0x80 and up, which is negative where char is signed.
        // Without the cast they would compare below 0x20 and be escaped one by one.
        const unsigned char u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20 || u == 0x7f) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", u);
            out += esc;
        } else {
            out += c;
        }
    }
    return out;
}

std::string web_json_board(const std::vector<BoardNode>& nodes, int unread)
{
    std::string out = "{\"t\":\"board\",\"unread\":" + std::to_string(unread) + ",\"nodes\":[";
    bool first = true;
    for (const BoardNode& n : nodes) {
        if (!first) out += ',';
        first = false;
        out += "{\"node\":" + std::to_string(n.node) + ",\"pid\":" + std::to_string(n.pid);
        out += ",\"paging\":" + std::string(n.paging ? "true" : "false");
        // Without a status the five fields below are left out altogether, so a reader of the board
        // must take them as optional.
        if (n.have_status) {
            const char* name = activity_name(n.status.activity);
            const std::string activity =
                name ? name : "activity " + std::to_string(static_cast<int>(n.status.activity));
            out += ",\"activity\":\"" + web_json_escape(activity) + "\"";
            out += ",\"left\":" + std::to_string(n.status.seconds_left);
            out += ",\"since\":" + std::to_string(n.status.since);
            out += ",\"caller\":\"" + web_json_escape(cp437_text_to_utf8(n.status.caller)) + "\"";
            out += ",\"reason\":\"" + web_json_escape(cp437_text_to_utf8(n.status.reason)) + "\"";
        }
        // The note is UTF-8 already; a CP437 conversion here would garble its non-ASCII letters.
        if (!n.note.empty()) out += ",\"note\":\"" + web_json_escape(n.note) + "\"";
        out += '}';
    }
    return out + "]}";
}

std::string web_json_welcome(std::string_view device)
{
    return "{\"t\":\"welcome\",\"device\":\"" + web_json_escape(device) + "\"}";
}

std::string web_json_session(int node, std::string_view token_hex)
{
    // The token goes in as it is, so it must be hex digits, which need no escape.
    return "{\"t\":\"session\",\"node\":" + std::to_string(node) + ",\"token\":\"" + std::string(token_hex) + "\"}";
}

std::string web_json_paired(std::string_view device, std::string_view token_hex)
{
    return "{\"t\":\"paired\",\"device\":\"" + web_json_escape(device) + "\",\"token\":\"" +
           web_json_escape(token_hex) + "\"}";
}

std::string web_json_denied(std::string_view why)
{
    return "{\"t\":\"denied\",\"why\":\"" + web_json_escape(why) + "\"}";
}

std::string web_json_ring(int node) { return "{\"t\":\"ring\",\"node\":" + std::to_string(node) + "}"; }

std::string web_json_attached(int node) { return "{\"t\":\"attached\",\"node\":" + std::to_string(node) + "}"; }

std::string web_json_detached(int node, std::string_view why)
{
    return "{\"t\":\"detached\",\"node\":" + std::to_string(node) + ",\"why\":\"" + web_json_escape(why) + "\"}";
}

std::string web_json_pong() { return "{\"t\":\"pong\"}"; }
