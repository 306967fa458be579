// The real corvchat as a child process, with the test holding the far ends
// of its connections: the caller's line (a pty, a pipe pair, a socket or a
// pty named as a serial device) and the sysop's terminal (a pty). Every read
// waits with a deadline in poll(); nothing sleeps a fixed time.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "rig/vt_screen.h"

namespace rig {

// How long a whole-program test waits for something that should come at
// once; a bound, never a pause. A few seconds: the slowest such wait (a
// start-up error's 2 s pause) is well inside it, and a door that hangs
// fails its test at this bound, not at ctest's. CORV_TEST_SLOW=n multiplies
// it (sanitizers).
int deadline_ms(int base = 5000);

// Whether this machine can give the door a pty at all.
bool pty_available();

enum class Line {
    none,    // a local call: no caller's connection
    pty,     // stdin/stdout are a pty; the test holds its master
    pipes,   // stdin/stdout are two pipes
    socket,  // a socketpair end at fd handle_fd, with /H<handle_fd> added
    device,  // a pty whose slave path door.ctl names as DEVICE1 (DevicePty)
};

// A pty pair whose slave stands in for a serial device: make it first, write
// its path into door.ctl (DEVICE1), then start the door with Line::device.
class DevicePty {
public:
    DevicePty();
    ~DevicePty();
    DevicePty(const DevicePty&) = delete;
    DevicePty& operator=(const DevicePty&) = delete;
    const std::string& path() const { return slave_path; }
    int master() const { return master_fd; }
    // Closes the master: with the door's copy (DoorProcess::hang_up) gone
    // too, the door's side of the line sees the hang-up.
    void close();

private:
    int master_fd = -1;
    int slave_fd = -1; // held so the master reads nothing, not EIO, until the door opens it
    std::string slave_path;
};

struct DoorOptions {
    std::string binary;                 // empty: $CORV_BINARY (rig::door_in fills it)
    std::vector<std::string> args;      // parameters, after the program name
    std::vector<std::pair<std::string, std::string>> env; // set over the inherited ones
    std::string cwd;                    // the folder with door.ctl (empty: stay)
    Line line = Line::none;
    bool terminal = true;               // give the door a sysop's terminal (a pty)
    int term_rows = 25, term_cols = 80; // its size
    std::string term_type = "xterm-256color";
    int handle_fd = 5;                  // Line::socket
    bool add_handle_arg = true;         // Line::socket: append /H<handle_fd>
    DevicePty* device = nullptr;        // Line::device
    int caller_rows = 25, caller_cols = 80; // the caller's emulated screen
    bool caller_utf8 = false;           // it decodes UTF-8 (else it is a CP437 terminal)
    long long file_size_limit = -1;     // RLIMIT_FSIZE for the door, bytes (-1: inherited)
    bool stderr_on_line = false;        // stderr is the caller's line too (as under a pty launch)
    // Line::pty without a terminal: the caller's pty is the controlling
    // terminal (a BBS that starts the door in a session of the pty's own);
    // false: no controlling terminal at all (a BBS whose relay pty is not).
    bool caller_pty_controls = true;
    // Keep copies of the descriptors handed to the door for its line and its
    // terminal: the flags and settings of those open files can then be read
    // after the door has ended (door_line_fd, door_term_fd).
    bool keep_door_ends = false;
    // Paths opened for the door at these descriptors (for reading and
    // writing where they can be, else for reading), as a BBS might hand it
    // a file, a folder or /dev/null where /H<n> expects the caller's line.
    std::vector<std::pair<int, std::string>> open_at;
};

// One end the test holds: everything read from it is kept, and fed to a
// terminal emulator so the test can look at the screen as well as the bytes.
struct Endpoint {
    int read_fd = -1;
    int write_fd = -1;
    bool eof = false;
    std::string bytes;   // everything received so far
    VtScreen screen;
    bool answer = true;  // send the emulator's replies back, as a terminal does
    bool reading = true; // false: the test stops reading, as a stalled terminal does

    explicit Endpoint(VtScreen s) : screen(std::move(s)) {}
    bool open() const { return read_fd >= 0 || write_fd >= 0; }
    // Bytes received since a mark taken from bytes.size().
    std::string since(std::size_t mark) const { return bytes.substr(mark < bytes.size() ? mark : bytes.size()); }
};

class DoorProcess {
public:
    explicit DoorProcess(const DoorOptions& options);
    // Kills the door if it still runs (SIGKILL) and closes every end.
    ~DoorProcess();
    DoorProcess(const DoorProcess&) = delete;
    DoorProcess& operator=(const DoorProcess&) = delete;

    pid_t pid() const { return child; }
    bool started() const { return child > 0; }
    // Why the start failed (exec error), empty when it did not.
    const std::string& start_error() const { return error; }

    Endpoint& caller() { return *line_end; }
    Endpoint& term() { return *term_end; }

    // Writes keys to the caller's side or the sysop's terminal.
    bool caller_write(std::string_view bytes);
    bool term_write(std::string_view bytes);
    // Hangs up: closes the test's side of the caller's line (for
    // Line::device, also close the DevicePty).
    void hang_up();
    // Closes the sysop's terminal (as when its window goes away).
    void close_term();
    void resize_term(int rows, int cols);

    // Reads whatever is there now, then waits until cond holds, up to ms.
    // When it does not, what (the thing awaited) and the screens go into the
    // note printed with the test's failure. Once a wait of a second or more
    // has run out, the door counts as stuck and later waits look only
    // briefly (rig/wait_note.h).
    bool wait_until(const std::function<bool()>& cond, int ms, std::string_view what = "the test's condition");
    bool wait_caller(std::string_view text, int ms);  // in the caller's bytes
    bool wait_caller_screen(std::string_view text, int ms);
    bool wait_term_screen(std::string_view text, int ms);
    // Reads both ends for as long as output keeps coming, until quiet for
    // quiet_ms (or ms in all).
    void settle(int quiet_ms, int ms);

    // Waits until the door sleeps in a long wait (poll/ppoll with no bound,
    // or one of seconds: a key wait, never a pause on the way to it) and is
    // still in that same sleep, without a wake-up, `naps` looks later. With
    // naps 0: any poll at all. The way to know a headless door is waiting.
    bool wait_blocked(int ms, int naps = 2);
    // Voluntary context switches of the door so far (-1 when unknown).
    long voluntary_switches() const;

    void send_signal(int sig);
    // Waits for the door to end, draining its output meanwhile.
    bool wait_exit(int ms);
    bool exited() const { return done; }
    // Exit code, or -1 when it ended by a signal or has not ended.
    int exit_code() const;
    // The signal that ended it, 0 when none did.
    int exit_signal() const;
    // What it wrote to stderr (kept in a file: sanitizer reports land here).
    std::string stderr_text() const;

    // The sysop's terminal settings as the door found them, and whether they
    // are the same now (modes and control characters).
    const termios& term_settings_at_start() const { return term_start; }
    bool term_restored() const;

    // With keep_door_ends: the test's copies of the door's ends (-1: none).
    int door_line_fd() const { return line_copy; }
    // The output side where it is a descriptor of its own (Line::pipes);
    // else door_line_fd.
    int door_line_out_fd() const { return line_out_copy >= 0 ? line_out_copy : line_copy; }
    int door_term_fd() const { return term_copy; }
    // The caller's line and the sysop's terminal as they were handed over,
    // read before the door ran: once it runs, it may have changed them
    // before a test gets to look. Flags -1: no such end.
    const termios& line_settings_at_start() const { return line_start; }
    int line_flags_at_start() const { return line_flags_start; }
    int term_flags_at_start() const { return term_flags_start; }

private:
    void pump(int timeout_ms);
    void reap(bool block);
    // The door's state and both screens, for a note.
    std::string picture() const;

    pid_t child = -1;
    int pidfd = -1;
    int status = 0;
    bool done = false;
    bool stuck = false;
    std::string error;
    std::string stderr_path;
    termios term_start {};
    termios line_start {};
    int line_flags_start = -1;
    int term_flags_start = -1;
    int term_slave_copy = -1;
    int line_copy = -1;
    int line_out_copy = -1;
    int term_copy = -1;
    std::unique_ptr<Endpoint> line_end;
    std::unique_ptr<Endpoint> term_end;
};

} // namespace rig
