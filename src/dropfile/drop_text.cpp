// The path rule, line and record reading, and the COM-port text.
#include "dropfile/drop_text.h"

#include <cerrno>

#include "console/console.h"
#include "console/text_file.h"
#include "host/facts.h"
#include "host/files.h"

std::string drop_path(const DropFileFields& f, std::string_view name)
{
    std::string path = f.drop_file_dir.str();
    path += name;
    return path;
}

namespace {

// Which file, where, and why: the sysop mends the BBS's setup from this.
[[noreturn]] void cannot_open(const std::string& path, int err)
{
    drop_file_error("Cannot open drop file " + host_absolute_path(path) + ": " + host_error_text(err != 0 ? err : ENOENT));
}

} // namespace

std::vector<Text> drop_read_lines(const DropFileFields& f, std::string_view name, int count)
{
    TextFile file;
    if (!text_file_open(file, drop_path(f, name))) {
        if (file.refusal != HostRefusal::none) drop_file_error(text_file_refusal_text(file.name, file.refusal));
        cannot_open(file.name, file.open_error);
    }
    std::vector<Text> lines(static_cast<std::size_t>(count) + 1);
    for (int n = 1; n <= count; ++n) {
        lines[static_cast<std::size_t>(n)] = text_file_read_line(file);
        if (file.error != 0) {
            const int err = file.error;
            text_file_close(file);
            console_fatal_error(err, file.name);
        }
        if (file.refusal != HostRefusal::none) {
            text_file_close(file);
            drop_file_error(text_file_refusal_text(file.name, file.refusal));
        }
    }
    return lines;
}

PcbRecord drop_read_record(const DropFileFields& f, std::string_view name)
{
    const std::string path = drop_path(f, name);
    const HostOpened opened = host_open_read(path, start_file_max_bytes);
    if (opened.refusal != HostRefusal::none) drop_file_error(text_file_refusal_text(path, opened.refusal));
    if (opened.fd < 0) cannot_open(path, opened.err);
    const int fd = opened.fd;
    PcbRecord record {};
    std::size_t got = 0;
    while (got < record.size()) {
        const long n = host_read(fd, record.data() + got, record.size() - got);
        if (n <= 0) {
            // A record file shorter than its record is as broken as a read
            // error: neither can be read on from.
            const int err = n < 0 ? errno : EIO;
            host_close(fd);
            console_fatal_error(err, path);
        }
        got += static_cast<std::size_t>(n);
    }
    host_close(fd);
    return record;
}

std::string_view drop_trim_right(std::string_view text)
{
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

std::uint8_t drop_com_port(std::string_view text)
{
    const std::string_view bare = drop_trim_right(text);
    const std::size_t first = bare.find_first_not_of(' ');
    if (first != std::string_view::npos &&
        bare.find_first_not_of("0123456789", first) == std::string_view::npos)
        return static_cast<std::uint8_t>(drop_number(bare));
    if (text.size() < 4) return 0;
    return static_cast<std::uint8_t>(drop_number(text.substr(3, 1)));
}
