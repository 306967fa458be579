// Placeholder terminal: headless, with the keyboard queue only.
#include <deque>

#include "host/terminal.h"

namespace {
std::deque<std::uint8_t> key_queue;
}

void host_term_open(bool) {}
bool host_term_present() { return false; }
void host_term_render(const HostScreen&, int, int, bool) {}
void host_term_bell() {}

std::vector<HostCellPos> host_render_diff(const HostScreen& prev, const HostScreen& next)
{
    std::vector<HostCellPos> out;
    for (int r = 0; r < HOST_ROWS; ++r)
        for (int c = 0; c < HOST_COLS; ++c)
            if (!(prev[r][c] == next[r][c])) out.push_back({r, c});
    return out;
}

bool host_key_waiting() { return !key_queue.empty(); }
std::uint8_t host_read_key()
{
    if (key_queue.empty()) return 0;
    std::uint8_t k = key_queue.front();
    key_queue.pop_front();
    return k;
}
void host_key_flush() { key_queue.clear(); }
void host_push_keys(std::string_view bytes)
{
    for (char c : bytes) key_queue.push_back(static_cast<std::uint8_t>(c));
}
int host_term_input_fd() { return -1; }
void host_term_service_input() {}
