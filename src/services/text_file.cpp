// Line reading and the number rule shared by door.ctl and the drop files.
#include "services/text_file.h"

#include <cerrno>

#include "host/files.h"

namespace {

// Gives -1 for a character that is no digit; 'a' gives 10 whatever the base, so text_number must
// compare the result with its base.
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
    // Closing first lets one TextFile be opened again without leaking the descriptor it still
    // holds.
    text_file_close(file);
    file.name = path;
    file.error = 0;
    file.at_end = false;
    file.skip_lf = false;
    const HostOpened opened = host_open_read(path, start_file_max_bytes);
    file.fd = opened.fd;
    file.open_error = opened.err;
    file.refusal = opened.refusal;
    if (file.fd >= 0) file.reader.emplace(file.fd, start_file_max_bytes);
    return file.fd >= 0;
}

Text text_read_line(TextReader& reader, bool& skip_lf)
{
    Text line;
    std::uint8_t c = 0;
    bool more = reader.get(c);
    if (skip_lf) {
        // The flag is spent on the first byte, LF or not: "A\r\nB" reads as "A", "B", but "A\r\rB"
        // has an empty line between.
        skip_lf = false;
        if (more && c == '\n') more = reader.get(c);
    }
    for (; more; more = reader.get(c)) {
        if (c == '\r') {
            skip_lf = true;
            break;
        }
        if (c == '\n') break;
        line.push_back(static_cast<char>(c)); // past 255 the rest is dropped
    }
    return line;
}

Text text_file_read_line(TextFile& file)
{
    if (file.fd < 0 || !file.reader) return {};
    Text line = text_read_line(*file.reader, file.skip_lf);
    // The end shows only once a get has failed: a last line without a line end comes back with
    // at_end already set, while after "A\n" it takes one more read, which is empty.
    file.at_end = file.reader->at_end();
    file.error = file.reader->error();
    if (file.reader->over_limit()) file.refusal = HostRefusal::too_large;
    return line;
}

void text_file_close(TextFile& file)
{
    if (file.fd >= 0) host_close(file.fd);
    file.fd = -1;
    file.reader.reset();
}

StartFileBytes start_file_read(const std::string& path)
{
    StartFileBytes file;
    const HostOpened opened = host_open_read(path, start_file_max_bytes);
    file.open_error = opened.err;
    file.refusal = opened.refusal;
    if (opened.fd < 0) return file;
    // Stays true when a later read fails or the bound is passed, with the bytes read so far kept,
    // so a caller must look at read_error and refusal too.
    file.opened = true;
    char chunk[16384];
    for (;;) {
        const long n = host_read(opened.fd, chunk, sizeof chunk);
        // Taken before host_close can change errno; EIO stands in for 0, so a failed read never
        // looks like success.
        if (n < 0) file.read_error = errno ? errno : EIO;
        if (n <= 0) break;
        // Held to the bound the open checked, should the file grow meanwhile.
        if (static_cast<std::int64_t>(file.bytes.size()) + n > start_file_max_bytes) {
            file.refusal = HostRefusal::too_large;
            break;
        }
        file.bytes.append(chunk, static_cast<std::size_t>(n));
    }
    host_close(opened.fd);
    return file;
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

// The digits must reach the end of the text: "12" gives 12, but "12 " and "12a" give 0, and "$1F"
// gives 31.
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
    // 64 bits wide and checked after each digit, so it cannot overflow: "-2147483648" is kept,
    // while "2147483648" and "$FFFFFFFF" pass the bound and read as 0.
    std::int64_t value = 0;
    for (; i < text.size(); ++i) {
        const int d = hex_value(text[i]);
        if (d < 0 || d >= base) return 0;
        value = value * base + d;
        if (value > bound) return 0;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}
