// The gateway's options, its address rule and its public origin.
#include "web/web_options.h"

#include <cctype>

namespace {

bool parse_port(std::string_view text, unsigned short& port)
{
    // Five digits at most keep value at 99999 or less, so the sum cannot overflow before the range
    // check. port is written only on success.
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    // 0: any free port (the gateway says which).
    if (value > 65535) return false;
    port = static_cast<unsigned short>(value);
    return true;
}

// "ADDR:PORT", "[V6]:PORT" or ":PORT" (the default address).
bool parse_listen(std::string_view text, WebOptions& out)
{
    std::string_view host, port;
    if (!text.empty() && text.front() == '[') {
        // For "[::1]:8023" close is 4: the host is the three characters from 1, "::1", and the
        // port starts at 6.
        const std::size_t close = text.find("]:");
        if (close == std::string_view::npos) return false;
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const std::size_t colon = text.rfind(':');
        // A second colon means an IPv6 address without brackets, where the port could not be told
        // from the address, so it is refused.
        if (colon == std::string_view::npos || text.find(':') != colon) return false;
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (!parse_port(port, out.port)) return false;
    // With ":9000" the host is empty and the default already in out stays.
    if (!host.empty()) out.host = std::string(host);
    return true;
}

} // namespace

bool web_parse_options(const std::vector<std::string>& args, WebOptions& out, std::string& why)
{
    // Starts from the defaults, so nothing of an earlier parse stays; parse_listen relies on this
    // for the host.
    out = WebOptions {};
    bool listen_seen = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // An option that lacks its value, such as a last "--dir", matches no branch above the
        // final else and is reported as not taken. A value is taken as it stands, even when it
        // begins with a dash.
        const bool has_value = i + 1 < args.size();
        if (a == "--dir" && has_value) out.dir = args[++i];
        else if (a == "--url" && has_value) out.url = args[++i];
        else if (a == "--cert" && has_value) out.cert = args[++i];
        else if (a == "--key" && has_value) out.key = args[++i];
        else if (a == "--insecure-http") out.insecure_http = true;
        else if (!listen_seen && !a.empty() && a[0] != '-') {
            if (!parse_listen(a, out)) {
                why = "--web listens at ADDR:PORT (numeric), not " + a;
                return false;
            }
            listen_seen = true;
        } else {
            why = "--web does not take " + a;
            return false;
        }
    }
    // True when exactly one of the two is empty.
    if (out.cert.empty() != out.key.empty()) {
        why = "--cert and --key go together: the certificate and its private key";
        return false;
    }
    if (!out.url.empty()) {
        // Parsed only to check it; out.url keeps the text as given.
        PublicOrigin origin;
        if (!web_public_origin(out.url, origin)) {
            why = "--url must be http://HOST[:PORT]/ or https://HOST[:PORT]/, not " + out.url;
            return false;
        }
    }
    return true;
}

// Compares text and looks no name up. The digits-and-dots test refuses a host name that merely
// begins with "127.", such as "127.example.org".
bool web_is_loopback(std::string_view host)
{
    if (host == "::1" || host == "localhost") return true;
    if (host.substr(0, 4) != "127.") return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.') ++dots;
        else if (c < '0' || c > '9') return false;
    }
    return dots == 3;
}

bool web_bind_allowed(const WebOptions& options, std::string& why)
{
    // The certificate alone is tested because web_parse_options has already refused one without
    // its key.
    if (!options.cert.empty() || web_is_loopback(options.host) || options.insecure_http) return true;
    why = "without --cert and --key --web serves plain HTTP, so it listens on loopback only (127.0.0.1 or ::1, "
          "for a reverse proxy that does TLS); " + options.host + " is not, and --insecure-http was not given";
    return false;
}

bool web_public_origin(std::string_view url, PublicOrigin& out)
{
    out = PublicOrigin {};
    std::string_view rest;
    if (url.substr(0, 8) == "https://") {
        out.secure = true;
        rest = url.substr(8);
    } else if (url.substr(0, 7) == "http://") {
        rest = url.substr(7);
    } else {
        return false;
    }
    const std::size_t slash = rest.find_first_of("/?#");
    // Without a slash the position is npos and substr takes all of rest.
    const std::string_view authority = rest.substr(0, slash);
    if (slash != std::string_view::npos && rest[slash] != '/') return false;
    if (authority.empty()) return false;
    for (char c : authority) {
        const unsigned char u = static_cast<unsigned char>(c);
        // This set also keeps spaces, semicolons and quotes out of the authority, which web_csp
        // puts unescaped into its policy. An "@" fails too, so a URL with a user name is refused.
        // The cast to unsigned char matters: isalnum is undefined for negative values.
        if (!(std::isalnum(u) || c == '.' || c == '-' || c == ':' || c == '[' || c == ']')) return false;
    }
    // Browsers send the origin's host in lower case.
    out.authority.reserve(authority.size());
    for (char c : authority) out.authority += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    out.origin = (out.secure ? "https://" : "http://") + out.authority;
    return true;
}

std::string web_public_url(const WebOptions& options)
{
    if (!options.url.empty()) return options.url;
    const bool v6 = options.host.find(':') != std::string::npos;
    return (options.cert.empty() ? "http://" : "https://") + (v6 ? "[" + options.host + "]" : options.host) + ":" + std::to_string(options.port) + "/";
}

std::string web_csp(const PublicOrigin& origin)
{
    // wss named as well as 'self': WebKit does not count a WebSocket to the
    // page's own host as 'self'. (A plain-HTTP origin's ws: is 'self' in
    // the browsers that serve one: loopback, tests.)
    return "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; connect-src 'self' wss://" +
           origin.authority +
           "; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";
}

std::string web_client_address(std::string_view peer, std::string_view forwarded_for)
{
    if (!web_is_loopback(peer) || forwarded_for.empty()) return std::string(peer);
    const std::size_t comma = forwarded_for.rfind(',');
    std::string_view last = comma == std::string_view::npos ? forwarded_for : forwarded_for.substr(comma + 1);
    while (!last.empty() && (last.front() == ' ' || last.front() == '\t')) last.remove_prefix(1);
    while (!last.empty() && (last.back() == ' ' || last.back() == '\t')) last.remove_suffix(1);
    // An address, nothing else, goes into the log.
    if (last.empty() || last.size() > 45) return std::string(peer);
    // Checks characters, not the address's form: a line break or other text cannot reach the log.
    // Whatever fails falls back to the peer, so such requests all count under the proxy's loopback
    // address.
    for (char c : last) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == '.' ||
                        c == ':';
        if (!ok) return std::string(peer);
    }
    return std::string(last);
}
