// door.ctl: defaults, the command line, the file's keys, then /L.
#include "config/config.h"

#include <algorithm>
#include <cerrno>
#include <string>

#include "common/descriptor_number.h"
#include "config/page_keys.h"
#include "host/facts.h"
#include "host/files.h"
#include "services/start_error.h"
#include "services/text_file.h"

namespace {

using Word = CountedString<80>;

enum class Key {
    sysop_first, sysop_last, bbs_name, bbs_type, status, fossil, xfossil, lock_baud,
    port1, port2, port3, port4, stat_fore, stat_back, max_time, color, mono, color1,
    com_port, pause_code, device1, device2, device3, device4, telnet, rip_check,
    inactivity, charset, console_dir, console_group, log_file, chat_log, page_command,
    page_hours,
    notes,
    page_seconds,
    trace,
};

struct KeyName {
    std::string_view name;
    Key key;
};

constexpr KeyName keys[] = {
    {"SYSOPFIRST", Key::sysop_first}, {"SYSOPLAST", Key::sysop_last},
    {"BBSNAME", Key::bbs_name},       {"BBSTYPE", Key::bbs_type},
    {"STATUS", Key::status},          {"FOSSIL", Key::fossil},
    {"XFOSSIL", Key::xfossil},        {"LOCKBAUD", Key::lock_baud},
    {"PORT1", Key::port1},            {"PORT2", Key::port2},
    {"PORT3", Key::port3},            {"PORT4", Key::port4},
    {"STATFORE", Key::stat_fore},     {"STATBACK", Key::stat_back},
    {"MAXTIME", Key::max_time},       {"COLOR", Key::color},
    {"MONO", Key::mono},              {"COLOR1", Key::color1},
    {"COMPORT", Key::com_port},       {"PAUSECODE", Key::pause_code},
    // The device of each COM port and raw telnet on the inherited
    // connection: what a Linux host needs beyond the DOS door.
    {"DEVICE1", Key::device1},        {"DEVICE2", Key::device2},
    {"DEVICE3", Key::device3},        {"DEVICE4", Key::device4},
    {"TELNET", Key::telnet},
    // Today's BBSes: the probe skipped for callers whose terminals are
    // known, and how long a key wait waits for a caller who went away.
    {"RIPCHECK", Key::rip_check},        {"INACTIVITY", Key::inactivity},
    {"CHARSET", Key::charset},
    // Where the door serves its console to attached terminals, and the
    // group whose members may attach besides the door's own user.
    {"CONSOLEDIR", Key::console_dir},    {"CONSOLEGROUP", Key::console_group},
    // The sysop's side of a call: the call log, the chat transcript, the
    // program that tells the sysop of a page, and the hours pages ring.
    {"LOGFILE", Key::log_file},          {"CHATLOG", Key::chat_log},
    {"PAGECMD", Key::page_command},      {"PAGEHOURS", Key::page_hours},
    // A note from a caller whom nobody answered.
    {"NOTES", Key::notes},
    // How long a page waits: long enough to answer from another machine.
    {"PAGESECONDS", Key::page_seconds},
    // A record of the hand-over and the line's bytes, for a call that fails.
    {"TRACE", Key::trace},
};

struct BbsKeyword {
    std::string_view name;
    BbsType code;
};

// A kind with two keywords is named by the first (DOORSYS, not WC30).
constexpr BbsKeyword bbs_keywords[] = {
    {"LOCAL", BbsType::local}, {"QUICK", BbsType::quick}, {"PCB12", BbsType::pcb12},
    {"WWIV", BbsType::wwiv}, {"PCB15", BbsType::pcb15}, {"RBBS", BbsType::rbbs},
    {"PHOENIX", BbsType::phoenix}, {"CALLINFO", BbsType::callinfo}, {"PCB14", BbsType::pcb14},
    {"DOORSYS", BbsType::doorsys}, {"WC30", BbsType::doorsys}, {"SPITFIRE", BbsType::spitfire},
    {"2AM", BbsType::two_am}, {"TRIBBS", BbsType::tribbs}, {"DOOR32", BbsType::door32},
};

struct CharsetKeyword {
    std::string_view name;
    Charset charset;
};

constexpr CharsetKeyword charset_keywords[] = {
    {"CP437", Charset::cp437}, {"UTF8", Charset::utf8}, {"AUTO", Charset::ask},
};

constexpr std::string_view fallback_name = "tessel.ctl";

// What one reading of the configuration keeps besides the fields it fills.
struct ConfigReading {
    std::vector<std::string> warnings;
    // Without a NOTES key, notes follow the call log: a sysop who keeps no
    // log of calls is not asked to read notes either.
    bool notes_given = false;
};
ConfigReading reading;

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::size_t skip_blanks(std::string_view line, std::size_t i)
{
    while (i < line.size() && line[i] == ' ') ++i;
    return i;
}

std::size_t skip_word(std::string_view line, std::size_t i)
{
    while (i < line.size() && line[i] != ' ') ++i;
    return i;
}

// Everything after the first word and its blanks, trailing blanks removed.
std::string_view rest_of_line(std::string_view line)
{
    std::size_t i = skip_blanks(line, skip_word(line, skip_blanks(line, 0)));
    std::string_view rest = line.substr(i);
    while (!rest.empty() && rest.back() == ' ') rest.remove_suffix(1);
    return rest;
}

bool is_comment_or_blank(std::string_view line)
{
    if (line.find_first_not_of(' ') == std::string_view::npos) return true;
    return line[0] == ';' || (line.size() >= 2 && line[1] == ';');
}

// door.ctl + /M suffix: directory, base (8), suffix, extension (4 with dot).
Text completed_name(const Text& file_name)
{
    const std::string_view name = file_name.view().substr(0, 79);
    const std::size_t slash = name.find_last_of('/');
    const std::size_t base_at = slash == std::string_view::npos ? 0 : slash + 1;
    const std::string_view dir = name.substr(0, base_at);
    std::string_view base = name.substr(base_at);
    std::string_view ext;
    if (const std::size_t dot = base.find_last_of('.'); dot != std::string_view::npos) {
        ext = base.substr(dot);
        base = base.substr(0, dot);
    }
    Text out(dir);
    out.append(base.substr(0, 8));
    out.append(command_line_kept().config_file_suffix.view());
    out.append(ext.substr(0, 4));
    return out;
}

void apply_bbs_type(const Word& value, const ConfigFields& f)
{
    for (const BbsKeyword& k : bbs_keywords) {
        if (value == k.name) {
            f.bbs_type = k.code;
            return;
        }
    }
    std::string known;
    for (const BbsKeyword& k : bbs_keywords) known += (known.empty() ? "" : ", ") + std::string(k.name);
    config_error(value.empty() ? "BBSTYPE needs a BBS kind (known: " + known + ")"
                               : "BBSTYPE " + value.str() + " is not a BBS kind (known: " + known + ")");
    start_error_exit();
}

// ON or OFF; any other value is a setup to mend, not a guess to make.
bool on_off(std::string_view key, const Word& value)
{
    if (value == "ON") return true;
    if (value == "OFF") return false;
    config_error(value.empty() ? std::string(key) + " needs ON or OFF"
                               : std::string(key) + " " + value.str() + " is not ON or OFF");
    start_error_exit();
}

// 9 to 300 seconds, digits only. Anything else is a setup to mend: clamped,
// "PAGESECONDS 5" would page for nine seconds and "PAGESECONDS 3000" for
// five minutes without a word to the sysop who wrote them.
void apply_page_seconds(const Word& value, const ConfigFields& f)
{
    int seconds = 0;
    if (decimal_number(value.view(), seconds) && seconds >= page_seconds_least && seconds <= page_seconds_most) {
        f.page_seconds = seconds;
        return;
    }
    const std::string range = "from " + std::to_string(page_seconds_least) + " to " + std::to_string(page_seconds_most);
    config_error(value.empty() ? "PAGESECONDS needs a number of seconds " + range
                               : "PAGESECONDS " + value.str() + " is not a number of seconds " + range);
    start_error_exit();
}

void apply_charset(const Word& value, const ConfigFields& f)
{
    for (const CharsetKeyword& k : charset_keywords) {
        if (value == k.name) {
            f.charset = k.charset;
            return;
        }
    }
    config_error(value.empty() ? std::string("CHARSET needs CP437, UTF8 or AUTO")
                               : "CHARSET " + value.str() + " is not CP437, UTF8 or AUTO");
    start_error_exit();
}

void apply_port(int n, const Word& value, const Word& third, const ConfigFields& f)
{
    std::string hex = "$";
    hex += value.view();
    f.port_base[static_cast<std::size_t>(n)] = static_cast<std::uint16_t>(text_number(hex));
    f.port_irq[static_cast<std::size_t>(n)] = static_cast<std::uint8_t>(text_number(third));
}

void apply_line(std::string_view line, int line_number, const ConfigFields& f)
{
    const Word key = config_word(line, 1);
    const Word value = config_word(line, 2);
    const Word third = config_word(line, 3);
    const Word text = config_rest(line);

    const KeyName* match = nullptr;
    for (const KeyName& k : keys) {
        if (key == k.name) {
            match = &k;
            break;
        }
    }
    if (!match) {
        // Ignored, as the door's rules say; but a typo such as FOSSILL
        // silently changes which line the door serves, so it is named.
        const std::size_t from = skip_blanks(line, 0);
        const std::string_view written = line.substr(from, skip_word(line, from) - from);
        std::string warning = "line " + std::to_string(line_number) + ": " + std::string(written) + " is not a key";
        if (const std::string_view near = config_nearest_key(key.view()); !near.empty())
            warning += "; " + std::string(near) + "?";
        reading.warnings.push_back(warning);
        return;
    }

    switch (match->key) {
    case Key::sysop_first: f.sysop_first_name = text; break;
    case Key::sysop_last: f.sysop_last_name = text; break;
    case Key::bbs_name: f.bbs_name = text; break;
    case Key::bbs_type: apply_bbs_type(value, f); break;
    case Key::status: f.status_line_on = on_off("STATUS", value); break;
    case Key::fossil: f.use_fossil = true; break;
    case Key::xfossil:
        f.use_fossil = true;
        f.fossil_no_init = true;
        break;
    case Key::lock_baud: f.lock_baud = text_number(value); break;
    case Key::port1: apply_port(0, value, third, f); break;
    case Key::port2: apply_port(1, value, third, f); break;
    case Key::port3: apply_port(2, value, third, f); break;
    case Key::port4: apply_port(3, value, third, f); break;
    case Key::stat_fore: f.status_fore = static_cast<std::uint8_t>(text_number(value)); break;
    case Key::stat_back: f.status_back = static_cast<std::uint8_t>(text_number(value)); break;
    case Key::max_time: f.max_minutes = static_cast<std::uint16_t>(text_number(value)); break;
    case Key::color: f.use_color = true; break;
    case Key::mono: f.use_color = false; break;
    case Key::color1: f.dorinfo_color1 = true; break;
    case Key::com_port: f.com_port = static_cast<std::uint8_t>(text_number(value)); break;
    case Key::pause_code: f.pause_code = text; break;
    // A device path may be longer than the 80 characters of a text value.
    case Key::device1: f.device_path[0] = rest_of_line(line); break;
    case Key::device2: f.device_path[1] = rest_of_line(line); break;
    case Key::device3: f.device_path[2] = rest_of_line(line); break;
    case Key::device4: f.device_path[3] = rest_of_line(line); break;
    // TELNET OFF also keeps a DOOR32.SYS telnet call plain.
    case Key::telnet:
        f.telnet_off = value == "OFF";
        f.telnet = !f.telnet_off;
        break;
    case Key::rip_check: f.rip_check = on_off("RIPCHECK", value); break;
    case Key::inactivity: f.inactivity_seconds = text_number(value); break;
    case Key::charset: apply_charset(value, f); break;
    // A path may be longer than a text value; a group's name keeps its case.
    case Key::console_dir: f.console_dir = rest_of_line(line); break;
    case Key::console_group: f.console_group = text; break;
    // LOGFILE OFF: no call log.
    case Key::log_file:
        f.log_file = value == "OFF" ? Text() : Text(rest_of_line(line));
        break;
    case Key::chat_log: f.chat_log = rest_of_line(line); break;
    case Key::page_command:
        config_check_page_command(rest_of_line(line), line);
        f.page_command = rest_of_line(line);
        break;
    case Key::page_hours:
        config_check_page_hours(rest_of_line(line));
        f.page_hours = rest_of_line(line);
        break;
    case Key::notes:
        f.notes = on_off("NOTES", value);
        reading.notes_given = true;
        break;
    case Key::page_seconds: apply_page_seconds(value, f); break;
    // TRACE OFF (or no file): none.
    case Key::trace: f.trace_file = value == "OFF" ? Text() : Text(rest_of_line(line)); break;
    }
}

void set_defaults(const ConfigFields& f)
{
    f.max_minutes = 999;
    f.use_color = true;
    f.sysop_first_name = "KALDO";
    f.sysop_last_name = "VENTRI";
    f.bbs_name = "The Brannock BBS";
    f.pause_code = "@PAUSE@";
    f.bbs_type = BbsType::local;
    f.status_line_on = true;
    f.dorinfo_color1 = false;
    f.dos5_release_slices = false;
    f.local_screen_off = false;
    f.use_fossil = false;
    f.lock_baud = 0;
    f.rip_check = true;
    f.inactivity_seconds = 300;
    f.charset = Charset::cp437;
    f.console_dir.clear();
    f.console_group.clear();
    f.log_file = "corvchat.log";
    f.chat_log.clear();
    f.page_command.clear();
    f.page_hours.clear();
    reading.notes_given = false;
    f.page_seconds = 9;
    f.trace_file.clear();
    reading.warnings.clear();
}

[[noreturn]] void refused(const TextFile& file)
{
    config_error(text_file_refusal_text(file.name, file.refusal));
    start_error_exit();
}

} // namespace

CountedString<80> config_word(std::string_view line, int n)
{
    std::size_t i = skip_blanks(line, 0);
    for (int k = 1; k < n; ++k) i = skip_blanks(line, skip_word(line, i));
    const std::string_view word = line.substr(i, skip_word(line, i) - i);
    Word out;
    for (char c : word) out.push_back(upper(c));
    return out;
}

CountedString<80> config_rest(std::string_view line) { return Word(rest_of_line(line)); }

std::string_view config_bbs_type_name(BbsType bbs_type)
{
    for (const BbsKeyword& k : bbs_keywords)
        if (k.code == bbs_type) return k.name;
    return {};
}

std::string_view config_charset_name(Charset charset)
{
    for (const CharsetKeyword& k : charset_keywords)
        if (k.charset == charset) return k.name;
    return {};
}

void config_error(std::string_view message) { start_error_show(message); }

const std::vector<std::string>& config_warnings() { return reading.warnings; }

std::string_view config_nearest_key(std::string_view word)
{
    // Edits between the word and each key (a letter added, dropped, changed,
    // or two swapped); a key within two edits, and fewer edits than the word
    // has letters, is taken as meant. The first in the table wins a tie.
    auto edits = [](std::string_view a, std::string_view b) {
        std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
        for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
        for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
        for (std::size_t i = 1; i <= a.size(); ++i)
            for (std::size_t j = 1; j <= b.size(); ++j) {
                const std::size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
                d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
                if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                    d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
            }
        return d[a.size()][b.size()];
    };
    std::string_view best;
    std::size_t best_edits = 3;
    for (const KeyName& k : keys) {
        const std::size_t n = edits(word, k.name);
        if (n < best_edits && n < word.size()) {
            best = k.name;
            best_edits = n;
        }
    }
    return best;
}

void read_config(const Text& file_name, const ConfigFields& f)
{
    set_defaults(f);
    parse_command_line(f);

    const Text name = completed_name(file_name);
    TextFile file;
    // The fallback stands in for a missing door.ctl, not for a refused one.
    bool opened = text_file_open(file, name.str());
    const int first_error = file.open_error;
    if (!opened && file.refusal == HostRefusal::none) opened = text_file_open(file, std::string(fallback_name));
    if (!opened && file.refusal == HostRefusal::none) {
        // Named as the door looked for it first: the fallback is an old name.
        config_error("Cannot open configuration file " + host_absolute_path(name.str()) + ": " +
                     host_error_text(first_error != 0 ? first_error : ENOENT));
        start_error_exit();
    }
    if (!opened) refused(file);
    int line_number = 0;
    while (!file.at_end) {
        const Text line = text_file_read_line(file);
        ++line_number;
        if (file.error != 0) {
            config_error(file.name + ": " + host_error_text(file.error));
            start_error_exit();
        }
        if (file.refusal != HostRefusal::none) refused(file);
        if (!is_comment_or_blank(line)) apply_line(line, line_number, f);
    }
    text_file_close(file);

    if (command_line_kept().force_local) f.bbs_type = BbsType::local;
    // The BBS knows this caller's terminal; door.ctl only the usual one.
    if (command_line_kept().force_utf8) f.charset = Charset::utf8;
    if (!reading.notes_given) f.notes = !f.log_file.empty();
}
