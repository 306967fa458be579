// The trace file (see trace.h).
#include "host/trace.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "host/facts.h"
#include "host/files.h"
#include "host/host.h"

namespace {

struct Trace {
    int fd = -1;
    std::int64_t began_ms = 0;
    std::size_t bytes_traced = 0;
    bool bytes_cut = false;
};
Trace trace;

constexpr std::size_t bytes_per_line = 16;

void stop()
{
    if (trace.fd >= 0) close(trace.fd);
    trace = Trace {};
}

// One record, whole: a short write is finished, a failed one ends the trace.
void put(const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(trace.fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            stop();
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// "4711     38 in      ": the pid, the milliseconds, the topic in a column.
std::string head(std::string_view topic)
{
    char text[64];
    const long long ms = static_cast<long long>(host_real_now_ms() - trace.began_ms);
    std::snprintf(text, sizeof text, "%d %6lld %-8.*s ", static_cast<int>(getpid()), ms,
                  static_cast<int>(topic.size()), topic.data());
    return text;
}

std::string wall_time_line()
{
    const std::time_t now = std::time(nullptr);
    std::tm utc {}, local {};
    gmtime_r(&now, &utc);
    localtime_r(&now, &local);
    char u[32], l[40];
    std::strftime(u, sizeof u, "%Y-%m-%d %H:%M:%S UTC", &utc);
    std::strftime(l, sizeof l, "%Y-%m-%d %H:%M:%S %z", &local);
    return std::string("trace begins ") + u + " (local " + l + "); times are ms from here";
}

// A descriptor that is not there is "not open", not "not found".
std::string kind_words(HostNodeKind kind)
{
    return kind == HostNodeKind::missing ? "not open" : host_kind_words(kind);
}

} // namespace

std::string host_trace_open(const std::string& path)
{
    stop();
    // No link is followed, and a FIFO's open does not wait for a reader.
    const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    if (fd < 0) {
        const int err = errno;
        if (err == ELOOP) return "it is a symbolic link";
        // A FIFO without a reader (ENXIO), a directory (EISDIR), ...
        struct stat st {};
        if (lstat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) return "it is not a regular file";
        return host_error_text(err);
    }
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return "it is not a regular file";
    }
    // The caller's keys are in it: for the sysop's eyes only.
    if ((st.st_mode & 07777) != 0600) (void)fchmod(fd, 0600);
    trace.fd = fd;
    trace.began_ms = host_real_now_ms();
    host_trace("trace", wall_time_line());
    return {};
}

bool host_trace_on() { return trace.fd >= 0; }

void host_trace_close() { stop(); }

void host_trace(std::string_view topic, std::string_view text)
{
    if (!host_trace_on()) return;
    std::string line = head(topic);
    line += text;
    line += '\n';
    put(line);
}

std::string host_trace_hex_lines(std::string_view line_head, const std::uint8_t* bytes, std::size_t count)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t at = 0; at < count; at += bytes_per_line) {
        const std::size_t n = count - at < bytes_per_line ? count - at : bytes_per_line;
        out += line_head;
        for (std::size_t i = 0; i < bytes_per_line; ++i) {
            if (i < n) {
                out += digits[bytes[at + i] >> 4];
                out += digits[bytes[at + i] & 0x0F];
                out += ' ';
            } else {
                out += "   ";
            }
        }
        out += " |";
        for (std::size_t i = 0; i < n; ++i) {
            const std::uint8_t b = bytes[at + i];
            out += b >= 0x20 && b < 0x7F ? static_cast<char>(b) : '.';
        }
        out += "|\n";
    }
    return out;
}

void host_trace_bytes(TraceDirection direction, const std::uint8_t* bytes, std::size_t count)
{
    if (!host_trace_on() || trace.bytes_cut || count == 0) return;
    const std::size_t room = host_trace_byte_limit - trace.bytes_traced;
    const std::size_t taken = count < room ? count : room;
    trace.bytes_traced += taken;
    std::string out = host_trace_hex_lines(head(direction == TraceDirection::in ? "in" : "out"), bytes, taken);
    if (taken < count) {
        trace.bytes_cut = true;
        out += head("bytes");
        out += "the line's bytes are no longer traced: " + std::to_string(host_trace_byte_limit) +
               " bytes traced; the events go on\n";
    }
    put(out);
}

void host_trace_pieces(TraceDirection direction, const iovec* pieces, int pieces_count, std::size_t count)
{
    for (int i = 0; i < pieces_count && count > 0; ++i) {
        const std::size_t n = pieces[i].iov_len < count ? pieces[i].iov_len : count;
        host_trace_bytes(direction, static_cast<const std::uint8_t*>(pieces[i].iov_base), n);
        count -= n;
    }
}

std::string host_trace_descriptor(int fd)
{
    const HostNodeFacts f = host_fd_facts(fd);
    std::string text = kind_words(f.kind);
    if (!f.socket_kind.empty()) text += " (" + f.socket_kind + ")";
    if (!f.name.empty() && f.kind != HostNodeKind::socket) text += ", " + f.name;
    if (f.controlling) text += " (the controlling terminal)";
    return text;
}
