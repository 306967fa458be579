// Line reading and the number rule shared by door.ctl and the drop files.
#include "console/text_file.h"

#include <cerrno>

#include "host/files.h"

namespace {

constexpr char ctrl_z = 0x1A;

// The next byte, or -1 at the end of the text (physical end, Ctrl-Z, error).
int next_byte(TextFile& file)
{
    if (file.at_end) return -1;
    if (file.pos == file.len) {
        const long n = host_read(file.fd, file.buffer.data(), file.buffer.size());
        if (n <= 0) {
            if (n < 0) file.error = errno ? errno : EIO;
            file.at_end = true;
            return -1;
        }
        // A file that grows while it is read, or one whose size the system
        // does not know, is held to the bound the open checked.
        file.taken += n;
        if (file.taken > start_file_max_bytes) {
            file.refusal = HostRefusal::too_large;
            file.at_end = true;
            return -1;
        }
        file.pos = 0;
        file.len = static_cast<std::size_t>(n);
    }
    const char c = file.buffer[file.pos++];
    if (c == ctrl_z) {
        file.at_end = true;
        return -1;
    }
    return static_cast<unsigned char>(c);
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

TextFile::~TextFile() { text_file_close(*this); }

bool text_file_open(TextFile& file, const std::string& path)
{
    text_file_close(file);
    file.name = path;
    file.error = 0;
    file.at_end = false;
    file.skip_lf = false;
    file.pos = file.len = 0;
    file.taken = 0;
    const HostOpened opened = host_open_read(path, start_file_max_bytes);
    file.fd = opened.fd;
    file.open_error = opened.err;
    file.refusal = opened.refusal;
    return file.fd >= 0;
}

Text text_file_read_line(TextFile& file)
{
    Text line;
    if (file.fd < 0) return line;
    int c = next_byte(file);
    if (file.skip_lf) {
        file.skip_lf = false;
        if (c == '\n') c = next_byte(file);
    }
    for (; c >= 0; c = next_byte(file)) {
        if (c == '\r') {
            file.skip_lf = true;
            break;
        }
        if (c == '\n') break;
        line.push_back(static_cast<char>(c)); // past 255 the rest is dropped
    }
    return line;
}

void text_file_close(TextFile& file)
{
    if (file.fd >= 0) host_close(file.fd);
    file.fd = -1;
}

std::string text_file_refusal_text(std::string_view name, HostRefusal why)
{
    std::string text(name);
    switch (why) {
    case HostRefusal::none: break;
    case HostRefusal::not_regular: text += " is not a regular file"; break;
    case HostRefusal::too_large:
        text += " is larger than " + std::to_string(start_file_max_bytes / (1024 * 1024)) + " MiB";
        break;
    }
    return text;
}

// " -$1F" gives -31, while "12 " gives 0 because a trailing blank is no digit. A result of 0
// therefore does not tell a real zero from a bad text.
std::int32_t text_number(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        negative = text[i] == '-';
        ++i;
    }
    int base = 10;
    if (i < text.size() && text[i] == '$') {
        base = 16;
        ++i;
    }
    if (i == text.size()) return 0;
    // Magnitude bound: 2^31 - 1, or 2^31 for a negative number.
    const std::int64_t bound = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = hex_value(text[i]);
        // hex_value accepts letters in either base; the comparison with base is what refuses "A"
        // in a decimal number.
        if (d < 0 || d >= base) return 0;
        value = value * base + d;
        // Tested after every digit, so value is small enough before each multiplication that 64
        // bits cannot overflow, however long the text.
        if (value > bound) return 0;
    }
    // The sign is applied in 64 bits, since 2147483648 fits the signed 32-bit range only once
    // negated.
    return static_cast<std::int32_t>(negative ? -value : value);
}
