// The attach client's socket and terminal: hellos, the one wait, the door's
// view drawn and this terminal's keys sent.
#include "host/attach_client.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "common/control_bytes.h"
#include "host/client_reads.h"
#include "common/screen_fit.h"
#include "host/host.h"
#include "host/run_folder.h"
#include "host/terminal.h"

namespace {

// The door answers a hello at once; this is for a door that is stuck.
constexpr int hello_wait_ms = 5000;
// Reads of the socket per wake, at most: a door that never stops talking
// must not keep this terminal's keys waiting.
constexpr int reads_per_wake = 8;

// Sends what the socket takes now; the rest stays in out.
bool send_some(int fd, std::string& out)
{
    // A send may take only part of the bytes, so what was taken is cut off the front and the loop
    // tries again. MSG_NOSIGNAL turns a closed socket into an error return instead of a SIGPIPE
    // that would end the client.
    while (!out.empty()) {
        ssize_t n = send(fd, out.data(), out.size(), MSG_NOSIGNAL);
        if (n > 0) {
            out.erase(0, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // A full socket is no failure: true with bytes left in out means try again later. False
        // means the socket is of no more use.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

// The terminal's size the view was last fitted to: a resize fits it again.
struct FittedTo {
    int rows = 0;
    int cols = 0;
};

// The door's view fitted to this terminal: a smaller one is told why it
// sees only part, and sees the part around the cursor with the status line.
void render(const ConsoleView& view, FittedTo& fitted)
{
    HostScreen screen;
    for (int r = 0; r < HOST_ROWS; ++r)
        for (int c = 0; c < HOST_COLS; ++c) screen[r][c] = HostCell {view.cells[r][c].ch, view.cells[r][c].attr};
    host_term_size(fitted.rows, fitted.cols);
    const FittedScreen fit = screen_fit(screen, view.cursor_col, view.cursor_row, view.cursor_visible, fitted.rows, fitted.cols);
    host_term_render(fit.cells, fit.cursor_col, fit.cursor_row, fit.cursor_visible);
}

// Fits the view again when the terminal's size changed since it was drawn.
void follow_resize(const AttachLink& link, FittedTo& fitted)
{
    int rows = 0, cols = 0;
    host_term_size(rows, cols);
    if (link.reader.screen_seen && (rows != fitted.rows || cols != fitted.cols)) render(link.reader.view, fitted);
}

// What came from the door, shown. False once it ended.
bool show(const AttachLink& link, const DoorInput& in, FittedTo& fitted)
{
    if (in.view_changed && link.reader.screen_seen) render(link.reader.view, fitted);
    for (std::size_t i = 0; i < in.bells.size(); ++i) host_term_bell();
    return !in.ended && !in.refused;
}

// The typed keys, Ctrl-] taken out. True when it was typed.
bool take_keys(std::string& keys)
{
    while (host_key_waiting()) {
        const std::uint8_t k = host_read_key();
        if (k == 0) {
            // The scan code is read together with its leading 0 and never compared with the detach
            // key. The right and left Ctrl keys, for one, have scan code 0x1D, the same value as
            // Ctrl-].
            keys.push_back('\0');
            keys.push_back(static_cast<char>(host_read_key()));
            continue;
        }
        // Keys typed after the Ctrl-] stay unread.
        if (k == attach_detach_key) return true;
        keys.push_back(static_cast<char>(k));
    }
    return false;
}

} // namespace

bool host_attach_open(const std::string& path, AttachLink& link, std::string& why)
{
    link = AttachLink {};
    link.fd = host_console_connect(path, why);
    if (link.fd < 0) return false;
    if (!host_console_check_door(link.fd, path, why)) {
        close(link.fd);
        link.fd = -1;
        return false;
    }
    std::string hello;
    proto_put_client_hello(hello);
    send_some(link.fd, hello);

    const std::int64_t until = host_real_now_ms() + hello_wait_ms;
    ConsoleRead got = ConsoleRead::more;
    while (!link.reader.hello_seen && !link.reader.ended && got == ConsoleRead::more) {
        const std::int64_t left = until - host_real_now_ms();
        if (left <= 0) break;
        // The keys of a terminal already open (the monitor's) are watched
        // too, for a Ctrl-] that gives the door up.
        pollfd fds[2] {{link.fd, POLLIN, 0}, {host_term_input_fd(), POLLIN, 0}};
        const timespec bound {static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
        const sigset_t mask = host_wait_signal_mask();
        const int rc = ppoll(fds, fds[1].fd >= 0 ? 2 : 1, &bound, &mask);
        if (rc < 0 && errno != EINTR) break;
        if (host_signal_pending()) {
            host_take_signal();
            link.gave_up = link.stopped = true;
            break;
        }
        if (rc > 0 && fds[1].fd >= 0 && fds[1].revents) {
            host_term_service_input();
            // No door to type into yet: Ctrl-] or Ctrl-C gives it up, the
            // rest is dropped.
            std::string typed;
            const bool detach = take_keys(typed);
            if (detach || typed.find(ctrl_c) != std::string::npos) {
                link.gave_up = true;
                break;
            }
        }
        if (rc > 0 && fds[0].revents) got = host_console_receive(link.fd, link.reader, link.first, reads_per_wake);
    }
    if (link.gave_up) why = "given up while waiting for the door to answer";
    else if (link.first.refused) why = "the door refused: " + link.first.why;
    else if (link.reader.hello_seen && link.reader.hello.version != proto_version)
        why = "the door speaks console protocol version " + std::to_string(link.reader.hello.version) +
              "; this corvchat speaks version " + std::to_string(proto_version);
    else if (got == ConsoleRead::failed) why = "the door's hello could not be read";
    else if (!link.reader.hello_seen)
        why = got == ConsoleRead::eof ? "the door closed the connection" : "the door did not answer";
    else return true;
    close(link.fd);
    link.fd = -1;
    return false;
}

AttachEnd host_attach_run(AttachLink& link, std::string& why)
{
    host_term_open(false);
    if (!host_term_present()) return AttachEnd::no_terminal;
    FittedTo fitted;
    if (!show(link, link.first, fitted)) return AttachEnd::ended;

    std::string out;
    for (;;) {
        pollfd fds[3];
        nfds_t n = 0;
        fds[n++] = pollfd {link.fd, static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
        const int keys_fd = host_term_input_fd();
        const int screen_fd = host_term_output_fd();
        if (keys_fd >= 0) fds[n++] = pollfd {keys_fd, POLLIN, 0};
        if (screen_fd >= 0) fds[n++] = pollfd {screen_fd, POLLOUT, 0};
        const sigset_t mask = host_wait_signal_mask();
        const int rc = ppoll(fds, n, nullptr, &mask);
        if (rc < 0 && errno != EINTR) {
            why = "the wait failed";
            return AttachEnd::lost;
        }
        if (host_signal_pending()) {
            host_take_signal();
            return AttachEnd::stopped;
        }
        if (rc <= 0) continue;

        for (nfds_t i = 1; i < n; ++i) {
            if (!fds[i].revents) continue;
            if (fds[i].fd == keys_fd) host_term_service_input();
            else host_term_service_output();
        }
        if (!host_term_present()) return AttachEnd::detached; // the terminal went
        follow_resize(link, fitted);
        std::string keys;
        const bool detach = take_keys(keys);
        if (!keys.empty()) proto_put_keys(out, keys);
        if (detach) return AttachEnd::detached;

        if (fds[0].revents) {
            DoorInput in;
            const ConsoleRead got = host_console_receive(link.fd, link.reader, in, reads_per_wake);
            if (!show(link, in, fitted) || got == ConsoleRead::eof) return AttachEnd::ended;
            if (got == ConsoleRead::failed) {
                why = "the door sent what this client cannot read";
                return AttachEnd::lost;
            }
        }
        if (!out.empty() && !send_some(link.fd, out)) {
            why = "the door's socket failed";
            return AttachEnd::lost;
        }
    }
}

void host_attach_close(AttachLink& link) { host_console_hangup(link.fd); }

bool host_attach_ask(std::string_view prompt, std::string& answer)
{
    std::fwrite(prompt.data(), 1, prompt.size(), stdout);
    std::fflush(stdout);
    char line[64];
    // At most 63 characters are taken from the line. False means the input ended or failed before
    // anything was read.
    if (!std::fgets(line, sizeof line, stdin)) return false;
    answer = line;
    while (!answer.empty() && (answer.back() == '\n' || answer.back() == '\r')) answer.pop_back();
    return true;
}
