/*
 * Runs a libvterm terminal in memory and answers questions about what it shows. Bytes enter
 * through feed, which first turns the high bytes of a CP437 screen into UTF-8 glyphs, so libvterm
 * itself always decodes UTF-8. While it parses, callbacks gather the cursor's visibility, bells
 * and terminal answers in Impl. Queries read the cells as they stand then: cell converts one into
 * text and PC colours, and the row and search methods build on it.
 */
#include "rig/vt_screen.h"

#include <vterm.h>

#include "host/cp437.h"
#include "host/term_keys.h"

#include <climits>
#include <vector>
#include <stdexcept>

namespace rig {

namespace {

// ANSI colour order (black red green yellow blue magenta cyan white) to the
// PC's (black blue green cyan red magenta brown grey).
constexpr int ansi_to_pc[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// Six bits go into each trailing byte, and the first byte marks the length: U+2500 becomes E2 94
// 80.
void append_utf8(std::string& out, std::uint32_t c)
{
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

} // namespace

// libvterm keeps this object's address as the callbacks' user pointer, so it lives on the heap and
// stays put when a VtScreen is moved. It has no destructor: whoever drops an Impl must free vt
// first.
struct VtScreen::Impl {
    VTerm* vt = nullptr;
    VTermScreen* screen = nullptr;
    bool utf8 = false;
    bool cursor_visible = true;
    int bells = 0;
    std::string replies;

    static int on_prop(VTermProp prop, VTermValue* val, void* user)
    {
        auto* self = static_cast<Impl*>(user);
        if (prop == VTERM_PROP_CURSORVISIBLE) self->cursor_visible = val->boolean != 0;
        return 1;
    }
    static int on_bell(void* user)
    {
        ++static_cast<Impl*>(user)->bells;
        return 1;
    }
    static void on_output(const char* s, size_t len, void* user)
    {
        static_cast<Impl*>(user)->replies.append(s, len);
    }

    // Nearest of the 16 palette colours for an RGB or 256-colour value.
    int nearest_index(VTermColor c) const
    {
        vterm_screen_convert_color_to_rgb(screen, &c);
        int best = 0;
        long best_d = LONG_MAX;
        for (int i = 0; i < 16; ++i) {
            VTermColor p;
            vterm_color_indexed(&p, static_cast<uint8_t>(i));
            vterm_screen_convert_color_to_rgb(screen, &p);
            long dr = p.rgb.red - c.rgb.red, dg = p.rgb.green - c.rgb.green, db = p.rgb.blue - c.rgb.blue;
            long d = dr * dr + dg * dg + db * db;
            if (d < best_d) {
                best_d = d;
                best = i;
            }
        }
        return best;
    }

    int palette_index(const VTermColor& c, bool fg) const
    {
        // Asked first, since a default colour also carries an ordinary colour value, which would
        // otherwise pass for a chosen one.
        if (fg ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return -1;
        if (VTERM_COLOR_IS_INDEXED(&c) && c.indexed.idx < 16) return c.indexed.idx;
        return nearest_index(c);
    }
};

VtScreen::VtScreen(int rows, int cols, bool utf8) : impl(std::make_unique<Impl>())
{
    impl->vt = vterm_new(rows, cols);
    if (!impl->vt) throw std::runtime_error("vterm_new failed");
    impl->utf8 = utf8;
    // A CP437 screen is a UTF-8 one fed the glyphs of the bytes (feed).
    vterm_set_utf8(impl->vt, 1);
    vterm_output_set_callback(impl->vt, &Impl::on_output, impl.get());
    impl->screen = vterm_obtain_screen(impl->vt);
    // Static because libvterm stores the pointer, not a copy of the table.
    static const VTermScreenCallbacks callbacks = {
        nullptr, nullptr, nullptr, &Impl::on_prop, &Impl::on_bell, nullptr, nullptr, nullptr,
    };
    vterm_screen_set_callbacks(impl->screen, &callbacks, impl.get());
    // The door draws on the alternate screen and leaves it at the end.
    vterm_screen_enable_altscreen(impl->screen, 1);
    vterm_screen_reset(impl->screen, 1);
}

VtScreen::~VtScreen()
{
    if (impl && impl->vt) vterm_free(impl->vt);
}

VtScreen::VtScreen(VtScreen&&) noexcept = default;
VtScreen& VtScreen::operator=(VtScreen&& other) noexcept
{
    if (this != &other) {
        // The unique_ptr frees only Impl, so the terminal held so far is freed by hand before the
        // new one replaces it.
        if (impl && impl->vt) vterm_free(impl->vt);
        impl = std::move(other.impl);
    }
    return *this;
}

void VtScreen::feed(std::string_view bytes)
{
    if (impl->utf8) {
        if (!bytes.empty()) vterm_input_write(impl->vt, bytes.data(), bytes.size());
    } else {
        std::string glyphs;
        for (char ch : bytes) {
            const auto b = static_cast<std::uint8_t>(ch);
            // ASCII passes unchanged, escape sequences included, so control codes still work.
            if (b < 0x80)
                glyphs.push_back(ch);
            else
                glyphs += cp437_utf8(b);
        }
        if (!glyphs.empty()) vterm_input_write(impl->vt, glyphs.data(), glyphs.size());
    }
    vterm_screen_flush_damage(impl->screen);
}

std::string VtScreen::take_replies()
{
    std::string out;
    out.swap(impl->replies);
    return out;
}

void VtScreen::resize(int rows, int cols) { vterm_set_size(impl->vt, rows, cols); }

int VtScreen::rows() const
{
    int r = 0, c = 0;
    vterm_get_size(impl->vt, &r, &c);
    return r;
}

int VtScreen::cols() const
{
    int r = 0, c = 0;
    vterm_get_size(impl->vt, &r, &c);
    return c;
}

// A position outside the screen gives a default VtCell, not an error. Reverse is only flagged: fg
// and bg are not swapped for it.
VtCell VtScreen::cell(int row, int col) const
{
    VtCell out;
    VTermScreenCell c {};
    VTermPos pos {row - 1, col - 1};
    if (row < 1 || col < 1 || row > rows() || col > cols() || !vterm_screen_get_cell(impl->screen, pos, &c)) {
        return out;
    }
    out.code = c.chars[0];
    // An empty cell shows as a blank, while code stays 0 to tell it from a written space.
    std::uint32_t shown = c.chars[0] ? c.chars[0] : ' ';
    out.text.clear();
    std::uint8_t byte = 0;
    // Takes the glyph back to its byte: C4h is drawn as U+2500 and comes out as C4h. A character
    // with no CP437 byte falls through to UTF-8.
    if (!impl->utf8 && (shown < 0x80 || unicode_to_cp437(shown, byte))) {
        out.text.push_back(static_cast<char>(shown < 0x80 ? shown : byte));
    } else {
        for (int i = 0; i < VTERM_MAX_CHARS_PER_CELL && (i == 0 || c.chars[i]); ++i) append_utf8(out.text, i ? c.chars[i] : shown);
    }
    out.bold = c.attrs.bold;
    out.blink = c.attrs.blink;
    out.reverse = c.attrs.reverse;
    out.fg_index = impl->palette_index(c.fg, true);
    out.bg_index = impl->palette_index(c.bg, false);
    int fi = out.fg_index < 0 ? 7 : out.fg_index;
    // Bold brightens the eight dark colours: index 1 (red) becomes 9, and the next line makes that
    // 4 + 8 = 12, light red. A default foreground counts as 7, so bold turns it into 15.
    if (fi < 8 && out.bold) fi += 8;
    out.fg = ansi_to_pc[fi & 7] + (fi & 8);
    int bi = out.bg_index < 0 ? 0 : out.bg_index;
    out.bg = ansi_to_pc[bi & 7] + (bi & 8);
    return out;
}

std::string VtScreen::row_text(int row) const
{
    std::string out;
    std::size_t keep = 0;
    int n = cols();
    for (int col = 1; col <= n; ++col) {
        VtCell c = cell(row, col);
        if (c.code == 0 && col > 1) {
            // The right half of a wide character, or an empty cell.
            VTermScreenCell prev {};
            VTermPos pos {row - 1, col - 2};
            if (vterm_screen_get_cell(impl->screen, pos, &prev) && prev.width == 2) continue;
        }
        out += c.text;
        // keep is the byte length up to the last cell that isn't a blank; the resize below cuts
        // the rest, coloured blanks too.
        if (c.text != " ") keep = out.size();
    }
    out.resize(keep);
    return out;
}

std::string VtScreen::text() const
{
    std::string out;
    for (int r = 1; r <= rows(); ++r) out += row_text(r) + "\n";
    return out;
}

// Matches within one trimmed row, so blanks at the end of text count only if something visible
// follows them.
int VtScreen::find_row(std::string_view text) const
{
    for (int r = 1; r <= rows(); ++r)
        if (row_text(r).find(text) != std::string::npos) return r;
    return 0;
}

int VtScreen::find_col(int row, std::string_view text) const
{
    // Columns count cells, not bytes: walk the row cell by cell.
    std::string line;
    // One entry per byte, holding its cell's column. A UTF-8 row of U+2500 and then A begins 1, 1,
    // 1, 2, so A, found at byte 3, is in column 2.
    std::vector<int> col_of_byte;
    for (int col = 1; col <= cols(); ++col) {
        VtCell c = cell(row, col);
        for (std::size_t i = 0; i < c.text.size(); ++i) col_of_byte.push_back(col);
        line += c.text;
    }
    std::size_t at = line.find(text);
    return at == std::string::npos ? 0 : col_of_byte[at];
}

int VtScreen::cursor_row() const
{
    VTermPos pos {};
    vterm_state_get_cursorpos(vterm_obtain_state(impl->vt), &pos);
    return pos.row + 1;
}

int VtScreen::cursor_col() const
{
    VTermPos pos {};
    vterm_state_get_cursorpos(vterm_obtain_state(impl->vt), &pos);
    return pos.col + 1;
}

bool VtScreen::cursor_visible() const { return impl->cursor_visible; }

// Counts from construction on; reading doesn't reset it, unlike take_replies.
int VtScreen::bells() const { return impl->bells; }

} // namespace rig
