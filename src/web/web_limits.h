// Failed logins counted per address: five a minute, then refused, each
// refusal answered after a delay that doubles (1 s to 60 s) until a minute
// passes without a failure.
//
// Pure: the gateway passes the time (milliseconds on a monotonic clock).
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>

constexpr int web_login_fails_per_minute = 5;

struct AddressFails {
    std::deque<std::int64_t> fails; // when, within the last minute
    int refusals = 0;               // refusals since the limit was reached
    std::int64_t last = 0;
};

struct LoginLimits {
    std::map<std::string, AddressFails> by_address;
};

// Whether address may try a login now. When it may not, delay_ms is how
// long to wait before it is told so (that wait keeps a guesser slow).
bool web_login_allowed(LoginLimits& limits, const std::string& address, std::int64_t now_ms, int& delay_ms);
void web_login_failed(LoginLimits& limits, const std::string& address, std::int64_t now_ms);
// A good login clears the address's count.
void web_login_succeeded(LoginLimits& limits, const std::string& address);
