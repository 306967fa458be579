// Failed logins counted per address.
#include "web/web_limits.h"

#include <algorithm>

namespace {

constexpr std::int64_t minute_ms = 60000;
constexpr int delay_max_ms = 60000;

// Entries are in time order, so only the front needs testing; a failure at 0 is gone once now_ms
// reaches 60000. The refusal count restarts only when no failure is left and a minute has passed
// since last, which refusals move forward too.
void forget_old(AddressFails& a, std::int64_t now_ms)
{
    while (!a.fails.empty() && now_ms - a.fails.front() >= minute_ms) a.fails.pop_front();
    if (a.fails.empty() && now_ms - a.last >= minute_ms) a.refusals = 0;
}

} // namespace

bool web_login_allowed(LoginLimits& limits, const std::string& address, std::int64_t now_ms, int& delay_ms)
{
    delay_ms = 0;
    const auto it = limits.by_address.find(address);
    if (it == limits.by_address.end()) return true;
    AddressFails& a = it->second;
    forget_old(a, now_ms);
    if (static_cast<int>(a.fails.size()) < web_login_fails_per_minute) {
        // The erase leaves a dangling, so nothing may use it before the return.
        if (a.fails.empty() && a.refusals == 0) limits.by_address.erase(it);
        return true;
    }
    // Refusals 0, 1 and 5 give 1000, 2000 and 32000 ms; 6 would give 64000 and is capped. Testing
    // for 16 first keeps the shift from overflowing an int.
    delay_ms = a.refusals >= 16 ? delay_max_ms : std::min(delay_max_ms, 1000 << a.refusals);
    ++a.refusals;
    a.last = now_ms;
    return false;
}

void web_login_failed(LoginLimits& limits, const std::string& address, std::int64_t now_ms)
{
    AddressFails& a = limits.by_address[address];
    forget_old(a, now_ms);
    a.fails.push_back(now_ms);
    a.last = now_ms;
}

void web_login_succeeded(LoginLimits& limits, const std::string& address) { limits.by_address.erase(address); }
