// A private tmux server as the sysop's terminal: the door runs in a pane of
// 80x25 (or any size), the test types with send-keys and reads the pane
// with capture-pane, colours included.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rig/temp_dir.h"
#include "rig/vt_screen.h"

namespace rig {

bool tmux_available();

// Quotes a word for sh.
std::string shell_quote(std::string_view word);

class TmuxSession {
public:
    // A server of its own: tmux -S <its folder>/tmux.sock -f /dev/null.
    TmuxSession();
    // Kills the pane's program and shell, then the server, and removes the
    // socket; also when the test failed half-way.
    ~TmuxSession();
    TmuxSession(const TmuxSession&) = delete;
    TmuxSession& operator=(const TmuxSession&) = delete;

    // Runs argv (the program and its parameters) in cwd with env in a new
    // pane of cols x rows. Around it the pane's shell saves `stty -g` before
    // and after and the exit code, so the test can check the terminal was
    // restored. The pane stays after the program ends.
    bool start(const std::vector<std::string>& argv, const std::string& cwd,
               const std::vector<std::pair<std::string, std::string>>& env = {}, int cols = 80, int rows = 25);

    // tmux send-keys: key names ("Enter", "Escape", "F1", "C-a") or, with
    // literal, the bytes of text as typed.
    bool send_keys(const std::vector<std::string>& keys);
    bool send_text(std::string_view text);

    // Resizes the window (as a sysop's terminal window does), and waits
    // until the pane has that size.
    bool resize(int cols, int rows);
    bool wait_for_size(int cols, int rows, int ms) const;

    // The pane as plain text (one line per row), and with its colours as a
    // screen to query.
    std::string capture() const;
    VtScreen screen() const;
    // Waits until the pane shows text, up to ms. The waits, like the
    // DoorProcess ones, leave a note for the failure when they run out and
    // look only briefly once one of a second or more has (rig/wait_note.h).
    bool wait_for_text(std::string_view text, int ms) const;
    // Waits until the program in the pane ended, up to ms; then exit_code().
    bool wait_exit(int ms);
    int exit_code() const { return code; }
    // `stty -g` of the pane's tty before the program started and after it ended.
    std::string stty_before() const;
    std::string stty_after() const;
    // The pane's tty, the pid of the pane's shell, and of the program the
    // shell runs (0 when there is none).
    std::string pane_tty() const;
    int pane_pid() const;
    int program_pid() const;

    const std::string& server() const { return name; }
    // The server's socket, for a tmux command the session has no call for.
    const std::string& socket_path() const { return socket; }

private:
    // Runs tmux with the server's options and args; its stdout, and whether it
    // exited with 0.
    bool tmux(const std::vector<std::string>& args, std::string* out = nullptr) const;
    // A wait's bound (short once stuck), and the note when it ran out.
    int look(int ms) const;
    void gave_up(const std::string& what, int ms) const;

    std::string name;
    std::string socket;
    TempDir work;  // the pane's notes: stty before/after, exit code
    int code = -1;
    bool running = false;
    mutable bool stuck = false;
};

} // namespace rig
