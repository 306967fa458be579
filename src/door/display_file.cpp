// Display files: the variant for the caller's terminal, sent byte for byte up
// to its first Ctrl-Z, echoed through the local ANSI interpreter, with pause
// and abort keys from either side.
#include <algorithm>
#include <array>
#include <string>
#include <string_view>

#include "console/console.h"
#include "common/control_bytes.h"
#include "door/byte_path.h"
#include "door/display_file.h"
#include "door/door.h"
#include "door/line.h"
#include "host/files.h"
#include "host/host.h"
#include "services/text_reader.h"

namespace {

// Characters shown between two looks at the clock (for the sysop's keys and
// screen); a few thousand keep a look within a few milliseconds of output.
constexpr std::size_t clock_check_chars = 2048;

// By graphics mode; modes above 5 choose like 5.
constexpr std::array<const char*, 6> extension {"", "", ".ASC", ".ANS", ".MUS", ".ANS"};

// Display files are read in big pieces: a run never crosses a piece, and
// long runs keep the line's and the screen's costs per byte low.
constexpr std::size_t read_piece = 65536;

} // namespace

std::vector<std::string> door_display_candidates(std::string_view name, GraphicsMode mode)
{
    if (name.find('.') != std::string_view::npos) return {std::string(name)};
    std::vector<std::string> names;
    const int top = std::min(graphics_number(mode), 5);
    for (int i = top; i >= 0; --i) {
        std::string candidate(name);
        candidate += extension[static_cast<std::size_t>(i)];
        // Modes share extensions: a name that did not open once is not tried again.
        if (std::find(names.begin(), names.end(), candidate) == names.end()) names.push_back(candidate);
    }
    return names;
}

DisplayFile door_open_display(std::string_view name, GraphicsMode mode)
{
    DisplayFile file;
    file.tried = door_display_candidates(name, mode);
    for (const std::string& candidate : file.tried) {
        // Only plain files count, so a directory, a FIFO or a device with a
        // display file's name reads as missing instead of failing or blocking.
        file.fd = host_open_read(candidate).fd;
        if (file.fd >= 0) {
            file.name = host_resolve_name(candidate);
            break;
        }
    }
    return file;
}

void door_display_file(const Text& name)
{
    const bool saved_local_ansi = door.local_ansi;
    door.local_ansi = true;

    DisplayFile file = door_open_display(name.view(), door.graphics_mode);
    if (file.fd < 0) {
        Text line("File ");
        line += name.view();
        line += " missing - please inform sysop";
        door_writeln(line);
    } else {
        door_send_display(file);
    }
    door.local_ansi = saved_local_ansi;
}

void door_send_display(DisplayFile& display)
{
    const bool saved_local_ansi = door.local_ansi;
    door.local_ansi = true;
    const int fd = display.fd;
    display.fd = -1;

    TextReader file(fd, 0, read_piece);
    std::uint8_t key = ' ';
    std::uint8_t ch = 0;
    // Keys are looked for before the first character, and then only where
    // one can have come: the input epoch moved (a line service took bytes,
    // the keyboard was read, a signal came), the line offers no room to run
    // into, or the last look left keys waiting. The characters between two
    // looks go out as one run.
    bool look = true;
    std::uint32_t seen = host_input_epoch();
    std::size_t to_clock = clock_check_chars;
    while (file.get(ch)) {
        std::size_t room = door_line_room();
        if (room == 0) {
            door_make_room();
            room = door_line_room();
            if (room == 0) look = true;
        }
        if (to_clock == 0) {
            to_clock = clock_check_chars;
            console_poll_keys();
            console_refresh();
        }
        if (look || host_input_epoch() != seen || door_detail::caller_keys_pending()) {
            look = false;
            bool took = false;
            if (door_key_check()) {
                door_read_key(key);
                took = true;
            }
            // A second Ctrl-S keeps the pause: every further character waits
            // for a key until some other key is pressed.
            if (key == ctrl_s) {
                door_read_key(key);
                took = true;
            }
            if (key == ctrl_k || key == ctrl_c) {
                host_close(fd);
                line_purge_output();
                door_writeln("");
                door.local_ansi = saved_local_ansi;
                return;
            }
            seen = host_input_epoch();
            // Keys that came together (a paste, key repeat, a telnet client
            // that batches them) are judged one per character, as they are
            // when they come one by one: while one still waits, the next
            // character looks again, so no run goes out past a Ctrl-K.
            look = took && door_key_check();
        }
        if (key == ctrl_s) {
            door_write_char_steps(ch);
            --to_clock;
            look = true;
            continue;
        }
        // ch and the characters after it, as far as the line has room and
        // the clock allows, up to the end of the text.
        const std::size_t most = look ? 1 : std::min(std::max<std::size_t>(room, 1), to_clock);
        // The reader's look never reaches the text's Ctrl-Z.
        const std::string_view run = file.last_and_ahead(most - 1);
        door_write_run(run);
        file.skip(run.size() - 1);
        to_clock -= run.size();
    }
    host_close(fd);
    if (file.error()) console_fatal_error(file.error(), display.name);
    door.local_ansi = saved_local_ansi;
    door_set_fore(door.normal_fore);
}
