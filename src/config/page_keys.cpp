/*
 * Parses a command line into words and a list of daily time ranges into minutes after midnight,
 * and stops start-up when either cannot be read. Both parsers return their findings in a struct
 * that holds either a result or an error text, and keep no state between calls. The two checks run
 * the parsers only for that error and drop the result. The ranges serve the hour test at the end.
 */
#include "config/page_keys.h"

#include "common/counted_string.h"
#include "config/config.h"
#include "services/start_error.h"

namespace {

bool blank(char c) { return c == ' ' || c == '\t'; }

// The result is a view into the caller's text, so it must not outlive that text; all blanks give
// an empty view.
std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

// "h:mm" or "hh:mm" as minutes after midnight; -1 when it is no time.
int time_of_day(std::string_view s)
{
    const std::size_t colon = s.find(':');
    // The size test demands two minute digits: "8:05" has its colon at 1 and size 4, while "8:5"
    // is refused. With at most two digits a side, the sums below cannot overflow.
    if (colon == std::string_view::npos || colon < 1 || colon > 2 || s.size() != colon + 3) return -1;
    int hours = 0;
    int minutes = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (i == colon) continue;
        if (s[i] < '0' || s[i] > '9') return -1;
        int& part = i < colon ? hours : minutes;
        part = part * 10 + (s[i] - '0');
    }
    if (hours > 23 || minutes > 59) return -1;
    return hours * 60 + minutes;
}

// The callers rely on this not returning: their code after it takes the value as good.
[[noreturn]] void refuse(std::string_view key, std::string_view value, const std::string& why)
{
    std::string message(key);
    if (!value.empty()) {
        message += ' ';
        message += value;
    }
    config_error(message + ": " + why);
    start_error_exit();
}

} // namespace

// A single pass with two flags: quoted says whether blanks split, in_word whether a word has
// begun, even one with no characters yet. So a"b c"d gives the one word ab cd.
PageCommandWords split_page_command(std::string_view value)
{
    PageCommandWords out;
    std::string word;
    bool in_word = false;
    bool quoted = false;
    for (std::size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        if (quoted) {
            if (c != '"') {
                word += c;
            } else if (i + 1 < value.size() && value[i + 1] == '"') {
                // The second quote of the pair is skipped, or the next step would take it as the
                // closing one.
                word += '"';
                ++i;
            } else {
                quoted = false;
            }
        } else if (blank(c)) {
            if (in_word) out.words.push_back(std::move(word));
            word.clear();
            in_word = false;
        } else {
            // Set before the quote is looked at, so that "" still counts as a word.
            in_word = true;
            if (c == '"')
                quoted = true;
            else
                word += c;
        }
    }
    if (quoted) {
        out.error = "a double quote is not closed";
    } else {
        if (in_word) out.words.push_back(std::move(word));
        if (out.words.empty())
            out.error = "no program to run";
        else if (out.words.front().empty())
            out.error = "the program's name is empty";
    }
    // Words split off before an unclosed quote are dropped, so no caller can run half a command.
    if (!out.error.empty()) out.words.clear();
    return out;
}

PageHours parse_page_hours(std::string_view value)
{
    PageHours out;
    if (trimmed(value).empty()) {
        out.error = "no hours (ranges such as 08:00-22:00)";
        return out;
    }
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = value.find(',', start);
        const std::string_view range =
            trimmed(value.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        const std::size_t dash = range.find('-');
        if (range.empty()) {
            out.error = "an empty range (a comma too many)";
        } else if (dash == std::string_view::npos || range.find('-', dash + 1) != std::string_view::npos) {
            out.error = std::string(range) + " is not a range from-to, such as 08:00-22:00";
        } else {
            const std::string_view from = trimmed(range.substr(0, dash));
            const std::string_view to = trimmed(range.substr(dash + 1));
            const int from_minute = time_of_day(from);
            const int to_minute = time_of_day(to);
            // When both ends are bad, the message names the first.
            const std::string_view bad = from_minute < 0 ? from : to;
            if (from_minute < 0 || to_minute < 0) {
                out.error = '"';
                out.error += bad;
                out.error += "\" is not a time of day (hh:mm, 00:00 to 23:59)";
            } else {
                out.ranges.push_back({from_minute, to_minute});
            }
        }
        if (!out.error.empty()) {
            out.ranges.clear();
            return out;
        }
        if (comma == std::string_view::npos) return out;
        // After a trailing comma start equals the size, which substr allows; the empty range it
        // gives is then refused.
        start = comma + 1;
    }
}

// An empty list holds no minute, so a caller that takes no hours as always must test for that
// first.
bool page_hours_hold(const std::vector<PageHoursRange>& ranges, int hour, int minute)
{
    const int t = hour * 60 + minute;
    for (const PageHoursRange& r : ranges) {
        if (r.from == r.to) return true;
        // For 22:00-06:00 (1320 to 360), 23:30 is 1410 and passes the first test, 05:59 is 359 and
        // passes the second, and 06:00 fails both.
        if (r.from < r.to ? (t >= r.from && t < r.to) : (t >= r.from || t < r.to)) return true;
    }
    return false;
}

void config_check_page_command(std::string_view value, std::string_view line)
{
    // The line reader keeps 255 characters of a line: a command that long
    // may have lost its end without a word of warning.
    if (line.size() >= Text::capacity)
        refuse("PAGECMD", {}, "the line is " + std::to_string(Text::capacity) +
                                  " characters or longer and may have been cut; put a long command in a script");
    const PageCommandWords split = split_page_command(value);
    if (!split.error.empty()) refuse("PAGECMD", value, split.error);
}

void config_check_page_hours(std::string_view value)
{
    const PageHours hours = parse_page_hours(value);
    if (!hours.error.empty()) refuse("PAGEHOURS", value, hours.error);
}
