// The file step, choosing the reader by BBS kind, the local caller, and the
// rules that every reader shares: numbers, names, upper case, the error exit.
#include "dropfile/dropfile.h"

#include <cerrno>
#include <string>
#include <vector>

#include "console/console.h"
#include "host/facts.h"
#include "host/files.h"
#include "host/host.h"
#include "services/start_error.h"
#include "services/text_file.h"

namespace {

// A zero byte parts words only on request; otherwise it stays in the name like another character.
bool is_separator(char c, bool nul_is_separator) { return c == ' ' || (nul_is_separator && c == '\0'); }

// The adjustments every start makes to what the drop file gave.
void finish(const DropFileFields& f)
{
    // Repeated here for the readers that store names as found, and for the local caller, whose
    // "Local" becomes "LOCAL".
    f.user_first_name = upper_case(f.user_first_name);
    f.user_last_name = upper_case(f.user_last_name);
    // This comes after the file name was built, so a start with node 0 has looked for
    // DORINFO0.DEF, not DORINFO1.DEF.
    if (f.node_number == 0) f.node_number = 1;
    f.ansi_enabled = graphics_is_ansi(f.graphics_mode);
    // Only the upper end is limited; a negative value passes through. The cast cannot overflow,
    // because max_minutes is taken only when it is below minutes_left, which is at most 32767.
    if (f.minutes_left > static_cast<int>(f.max_minutes)) f.minutes_left = static_cast<std::int16_t>(f.max_minutes);
}

// Which file, where, and why: the sysop mends the BBS's setup from this.
// Every name tried is named, so a BBS that writes yet another one is seen.
[[noreturn]] void cannot_open(const std::vector<std::string>& paths, int err)
{
    std::string text = "Cannot open drop file " + host_absolute_path(paths.front()) + ": " +
                       host_error_text(err != 0 ? err : ENOENT);
    if (paths.size() > 1) {
        text += " (also tried ";
        for (std::size_t i = 1; i < paths.size(); ++i) {
            if (i > 1) text += i + 1 == paths.size() ? " and " : ", ";
            text += paths[i].substr(paths[i].find_last_of('/') + 1);
        }
        text += ")";
    }
    drop_file_error(text);
}

bool same_name(std::string_view a, std::string_view b) { return upper_case(a) == upper_case(b); }

// The name is another kind's drop file: DOOR32.SYS read as a DOOR.SYS would
// give a caller made of the wrong lines. Which file the BBS meant cannot be
// told, so the start ends naming both.
bool another_kinds_name(BbsType bbs_type, std::uint8_t node, std::string_view name)
{
    const std::string own = drop_file_name(bbs_type, node);
    if (same_name(name, own)) return false;
    const Text upper = upper_case(name);
    const bool dorinfo_name = upper.view().substr(0, 7) == "DORINFO" && upper.size() > 11 &&
                              upper.view().substr(upper.size() - 4) == ".DEF";
    if (dorinfo_name) return bbs_type != BbsType::quick && bbs_type != BbsType::rbbs;
    for (int code = 0; code <= 255; ++code) {
        const std::string other = drop_file_name(static_cast<BbsType>(code), node);
        if (!other.empty() && same_name(name, other)) return true;
    }
    return false;
}

} // namespace

void read_drop_file(BbsType bbs_type, const DropFileFields& f)
{
    const std::vector<std::string> paths = drop_file_paths(bbs_type, f.node_number, f.drop_file_dir.view());
    if (paths.empty()) {
        // A kind with no file (the local caller's) reads from nothing.
        read_drop_bytes(bbs_type, {}, f);
        return;
    }
    if (drop_dir_names_file(f.drop_file_dir.view())) {
        const std::string given = f.drop_file_dir.str();
        const std::string name = given.substr(given.find_last_of("/\\") + 1);
        if (another_kinds_name(bbs_type, f.node_number, name))
            drop_file_error("/P names " + name + " (" + host_absolute_path(given) + "), but door.ctl's BBSTYPE reads " +
                            drop_file_name(bbs_type, f.node_number) + ": set the BBSTYPE that reads " + name +
                            ", or have /P name the " + drop_file_name(bbs_type, f.node_number));
    }
    if (const std::string_view opening = drop_file_opening(bbs_type); !opening.empty()) start_message(opening);
    StartFileBytes file;
    std::string path;
    for (const std::string& candidate : paths) {
        path = candidate;
        file = start_file_read(path);
        // Only a name that is not there gives way to the next; one that is
        // there but cannot be read is the BBS's file, and is named.
        if (file.opened || file.refusal != HostRefusal::none || file.open_error != ENOENT) break;
    }
    if (!file.opened && file.refusal == HostRefusal::none) {
        if (file.open_error == ENOENT) cannot_open(paths, file.open_error);
        cannot_open({path}, file.open_error);
    }
    if (file.refusal != HostRefusal::none) drop_file_error(text_file_refusal_text(path, file.refusal));
    if (file.read_error != 0) console_fatal_error(file.read_error, path);
    const DropError error = read_drop_bytes(bbs_type, file.bytes, f);
    switch (error.kind) {
    case DropErrorKind::none: break;
    case DropErrorKind::bad_value: drop_file_error(error.text);
    // As broken as a read error: neither can be read on from.
    case DropErrorKind::short_record: console_fatal_error(EIO, path);
    }
}

DropError read_drop_bytes(BbsType bbs_type, std::string_view bytes, const DropFileFields& f)
{
    // Cleared before the reader runs because not all of them set it: set_local_caller leaves it
    // alone, so a local caller ends with speed 0.
    f.baud_rate = 0;
    DropError error;
    switch (bbs_type) {
    case BbsType::local: set_local_caller(f); break;
    case BbsType::quick:
    case BbsType::rbbs: error = read_dorinfo(bbs_type, bytes, f); break;
    case BbsType::pcb12: error = read_pcboard12(bytes, f); break;
    case BbsType::wwiv: error = read_chain_txt(bytes, f); break;
    case BbsType::pcb15:
    case BbsType::pcb14: error = read_pcboard_sys(bbs_type, bytes, f); break;
    case BbsType::phoenix: error = read_info_bbs(bytes, f); break;
    case BbsType::callinfo: error = read_callinfo_bbs(bytes, f); break;
    case BbsType::doorsys: error = read_door_sys(bytes, f); break;
    case BbsType::spitfire: error = read_sfdoors_dat(bytes, f); break;
    case BbsType::two_am: error = read_jumper_dat(bytes, f); break;
    case BbsType::tribbs: error = read_tribbs_sys(bytes, f); break;
    case BbsType::door32: error = read_door32_sys(bytes, f); break;
    // A kind without a reader is no error: finish still runs, over the fields as they stood.
    default: break;
    }
    if (error.kind == DropErrorKind::none) finish(f);
    return error;
}

std::string_view drop_file_opening(BbsType bbs_type)
{
    switch (bbs_type) {
    case BbsType::wwiv: return "Opening file \"Chain.txt\"";
    case BbsType::phoenix: return "Opening file \"info.bbs\"";
    case BbsType::callinfo: return "Opening file \"Callinfo.bbs\".";
    case BbsType::doorsys: return "Opening \"DOOR.SYS\".";
    case BbsType::spitfire: return "Opening \"SFDOORS.DAT\".";
    case BbsType::two_am: return "Opening JUMPER.DAT";
    case BbsType::tribbs: return "Opening TRIBBS.SYS";
    case BbsType::door32: return "Opening \"DOOR32.SYS\".";
    default: return {};
    }
}

std::string drop_file_name(BbsType bbs_type, std::uint8_t node_number)
{
    switch (bbs_type) {
    case BbsType::quick:
    // The node is written in plain decimal without padding: node 1 gives DORINFO1.DEF, node 12
    // gives DORINFO12.DEF.
    case BbsType::rbbs: return "DORINFO" + std::to_string(node_number) + ".DEF";
    case BbsType::pcb12: return "PCBOARD.SYS";
    case BbsType::wwiv: return "chain.txt";
    case BbsType::pcb15:
    case BbsType::pcb14: return "PCBoard.Sys";
    case BbsType::phoenix: return "info.bbs";
    case BbsType::callinfo: return "callinfo.bbs";
    case BbsType::doorsys: return "DOOR.SYS";
    case BbsType::spitfire: return "SFDOORS.DAT";
    case BbsType::two_am: return "JUMPER.DAT";
    case BbsType::tribbs: return "TRIBBS.SYS";
    case BbsType::door32: return "DOOR32.SYS";
    default: return {};
    }
}

bool drop_dir_names_file(std::string_view dir) { return !dir.empty() && dir.back() != '/' && dir.back() != '\\'; }

std::vector<std::string> drop_file_paths(BbsType bbs_type, std::uint8_t node_number, std::string_view dir)
{
    const std::string name = drop_file_name(bbs_type, node_number);
    if (name.empty()) return {};
    if (drop_dir_names_file(dir)) return {std::string(dir)};
    // drop_file_dir followed directly by the name.
    std::vector<std::string> paths {std::string(dir) + name};
    const bool dorinfo = bbs_type == BbsType::quick || bbs_type == BbsType::rbbs;
    // Two digits do not fit a DOS name's eight letters, so BBSes write nodes
    // 10 to 35 as a letter (A for 10), and some node 10 as 0.
    if (dorinfo && node_number >= 10 && node_number <= 35)
        paths.push_back(std::string(dir) + "DORINFO" + static_cast<char>('A' + node_number - 10) + ".DEF");
    if (dorinfo && node_number == 10) paths.push_back(std::string(dir) + "DORINFO0.DEF");
    return paths;
}

void set_local_caller(const DropFileFields& f)
{
    // The first program argument may name the node. Text that is no number reads as 0 and leaves
    // the node as it was.
    const std::int32_t node = drop_number(host_arg(1));
    if (node > 0) f.node_number = static_cast<std::uint8_t>(node);
    f.local_mode = true;
    f.user_first_name = "Local";
    f.user_last_name.clear();
    f.graphics_mode = GraphicsMode::ansi;
    // Still subject to finish: with max_minutes at 60, the local caller gets 60 minutes.
    f.minutes_left = 120;
    f.security_level = 255;
}

void drop_file_error(std::string_view message)
{
    // Shown first, since start_error_exit does not return; callers rely on that and have no path
    // after this call.
    start_error_show(message);
    start_error_exit();
}

// Changes only a to z. Bytes above 127, such as accented CP437 letters, stay as they are.
Text upper_case(std::string_view text)
{
    Text out;
    for (char c : text) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
    return out;
}

std::int32_t drop_number(std::string_view text) { return text_number(text); }

// "JOHN  VAN   DYKE" gives "JOHN" and "VAN DYKE": runs of separators shrink to one blank. A single
// word leaves the last name empty, and empty text leaves both empty.
void split_name(std::string_view text, std::size_t limit, bool nul_is_separator, Text& first, Text& last)
{
    if (limit != 0 && text.size() > limit) text = text.substr(0, limit);
    // Both results are cleared before the text is read, so text must not be a view into first or
    // last. drop_split_name keeps to this by passing two locals.
    first.clear();
    last.clear();
    std::size_t i = 0;
    int word = 0;
    while (i < text.size()) {
        while (i < text.size() && is_separator(text[i], nul_is_separator)) ++i;
        const std::size_t start = i;
        while (i < text.size() && !is_separator(text[i], nul_is_separator)) ++i;
        // Reached when only separators were left; without it, trailing blanks would count as an
        // empty word and add a blank to the last name.
        if (i == start) break;
        const std::string_view w = text.substr(start, i - start);
        if (word == 0) {
            first = w;
        } else {
            // Word 1 opens the last name and needs no blank before it; words from 2 on do.
            if (word > 1) last.push_back(' ');
            last.append(w);
        }
        ++word;
    }
}
