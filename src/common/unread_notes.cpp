// Unread notes: the offset rule, the notes in a file's tail, the state lines.
#include "common/unread_notes.h"

#include <charconv>

namespace {

// Decides where reading a notes.log resumes, splits the text read from there into notes, and turns
// the remembered marks into state lines and back. Nothing is kept between calls. The end that
// notes_parse reports counts from the start of the text it was given, not from the start of the
// file.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Takes digits followed by a space and moves text past both: "120 77 /a" gives 120 and leaves "77
// /a". A sign, a leading blank or an overflow fails and leaves text as it was.
bool take_number(std::string_view& text, std::uint64_t& value)
{
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end == text.data() || end == text.data() + text.size() || *end != ' ') return false;
    text.remove_prefix(static_cast<std::size_t>(end - text.data()) + 1);
    return true;
}

} // namespace

std::uint64_t notes_read_from(const NotesMark& mark, std::uint64_t inode, std::uint64_t size)
{
    // A size equal to the offset keeps the offset, as nothing is new: at offset 500, size 500
    // gives 500 but 499 gives 0.
    if (mark.inode != inode || size < mark.offset) return 0;
    return mark.offset;
}

std::vector<UnreadNote> notes_parse(std::string_view text, std::size_t& whole)
{
    std::vector<UnreadNote> notes;
    whole = 0;
    // Set only once a header is stored, so notes.back() below always has a note to refer to.
    bool in_note = false;
    for (std::size_t at = 0;;) {
        const std::size_t nl = text.find('\n', at);
        if (nl == std::string_view::npos) break;
        const std::string_view line = text.substr(at, nl - at);
        // Moves past lines that belong to no note too: "1 a\nxy" gives 4, leaving "xy".
        at = whole = nl + 1;
        if (!line.empty() && is_digit(line[0])) {
            notes.push_back(UnreadNote {std::string(line), {}, {}});
            in_note = true;
        } else if (line.empty()) {
            in_note = false;
        } else if (in_note && line.starts_with("  reason: ")) {
            // A second reason line in the same note replaces the first.
            notes.back().reason = line.substr(10);
        } else if (in_note && line.starts_with("  > ")) {
            notes.back().lines.emplace_back(line.substr(4));
        }
        // Anything else is no note's: left alone.
    }
    return notes;
}

std::string notes_state_text(const std::vector<NotesMark>& marks)
{
    std::string out;
    for (const NotesMark& m : marks) {
        if (m.folder.empty() || m.folder.find('\n') != std::string::npos) continue;
        out += std::to_string(m.offset) + " " + std::to_string(m.inode) + " " + m.folder + "\n";
    }
    return out;
}

std::vector<NotesMark> notes_state_parse(std::string_view text)
{
    std::vector<NotesMark> marks;
    while (!text.empty()) {
        const std::size_t nl = text.find('\n');
        if (nl == std::string_view::npos) break; // a last line cut short is no line
        std::string_view line = text.substr(0, nl);
        text.remove_prefix(nl + 1);
        NotesMark m;
        // The numbers come off first, so the folder left over may contain spaces.
        if (!take_number(line, m.offset) || !take_number(line, m.inode) || line.empty() || line[0] != '/') continue;
        m.folder = line;
        bool known = false;
        // When a folder appears twice, the first line wins.
        for (const NotesMark& k : marks) known = known || k.folder == m.folder;
        if (!known) marks.push_back(std::move(m));
    }
    return marks;
}
