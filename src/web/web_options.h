// The gateway's options and the rules drawn from them: where it listens,
// which origin it serves, and the headers every response carries.
//
// Pure: strings in, values out; the gateway and its tests share these.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct WebOptions {
    std::string host = "127.0.0.1"; // the address to bind, numeric
    unsigned short port = 8023;
    std::string dir;        // the run folder; empty: the doors' default rule
    std::string url;        // the public URL; empty: http://HOST:PORT/
    bool insecure_http = false;
    // TLS served by the gateway itself: the certificate chain and its key
    // (PEM), both or neither.
    std::string cert;
    std::string key;
    // How long a silent browser is kept (0: 30 s); tests shorten it.
    int stall_ms = 0;
};

// argv after --web. False with why (the usage's complaint).
bool web_parse_options(const std::vector<std::string>& args, WebOptions& out, std::string& why);

// 127.0.0.0/8 or ::1.
bool web_is_loopback(std::string_view host);

// Whether the gateway may listen where asked: anywhere with its own TLS;
// plain HTTP only on loopback (a reverse proxy in front does TLS) unless
// --insecure-http. False with why.
bool web_bind_allowed(const WebOptions& options, std::string& why);

// The public URL's parts: "https://chat.example.org" and
// "chat.example.org" (with a port when it has one). False when the URL is
// not http(s)://authority[/path].
struct PublicOrigin {
    std::string origin;    // scheme://authority, as the browser's Origin is
    std::string authority; // host[:port]
    bool secure = false;   // https
};
bool web_public_origin(std::string_view url, PublicOrigin& out);

// The URL the gateway serves: --url, or http(s)://HOST:PORT/ when none is
// given (https with --cert).
std::string web_public_url(const WebOptions& options);

// Who a request is from, for the log and the login limit: the peer's
// address, or, when the peer is loopback (the reverse proxy in front) and
// it sent X-Forwarded-For, the last address in it (the one the proxy
// itself added; those before it are the client's own word). From any other
// peer the header is ignored.
std::string web_client_address(std::string_view peer, std::string_view forwarded_for);

// The Content-Security-Policy of every response.
std::string web_csp(const PublicOrigin& origin);
