// Line and record reading over a drop file's bytes, and the COM-port text.
#include "dropfile/drop_text.h"

#include <algorithm>

#include "services/text_file.h"
#include "services/text_reader.h"

std::vector<Text> drop_lines(std::string_view bytes, int count)
{
    TextReader reader(bytes);
    bool skip_lf = false;
    std::vector<Text> lines(static_cast<std::size_t>(count) + 1);
    for (int n = 1; n <= count; ++n) lines[static_cast<std::size_t>(n)] = text_read_line(reader, skip_lf);
    return lines;
}

bool drop_record(std::string_view bytes, PcbRecord& record)
{
    // A record file shorter than its record cannot be read on from.
    if (bytes.size() < record.size()) return false;
    std::copy_n(bytes.begin(), record.size(), reinterpret_cast<char*>(record.data()));
    return true;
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
