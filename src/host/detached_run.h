// A program run apart from the door, as the page alert runs: the door
// starts it and goes on at once.
//
// The door forks a short-lived child that forks a watcher and exits; the
// door reaps that child at once, so it never waits for the program and is
// never left with a zombie. The watcher leaves the door's session (a
// hang-up of the caller's line does not reach it) and closes every
// descriptor the door had; so the program goes on, and its end is still
// reported, when the door ends first (the caller hangs up as the page
// starts). The watcher starts the program with posix_spawnp (no shell; a
// name without a slash is looked up on PATH) in a process group of its
// own, with stdin from /dev/null, stdout and stderr into one pipe, the
// default signal handling and no blocked signals. The watcher is a child
// subreaper, so whatever the program starts stays the watcher's, also what
// leaves its group or session (setsid, a daemon's double fork). It hands on
// the program's output line by line, waits for the output to end and for
// the program and all it started to end, kills whatever of them is left
// at the limit, reaps them and reports how the program ended; then it exits
// (init, or the session's subreaper, reaps it).
//
// Operations
//   host_run_detached(run)    start the watcher; 0 or the fork's errno
//   host_environment()        the door's own environment, NAME=value each
//   HostOutputLines           a program's output bytes into whole log lines
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class HostRunNote {
    output,      // one line of what the program wrote
    not_started, // posix_spawnp failed: text is the reason
    failed,      // it ended with a status other than 0, or by a signal: text says which
    killed,      // it still ran at the limit: it and all it started were killed
};

struct HostDetachedRun {
    std::vector<std::string> argv; // the program first
    std::vector<std::string> env;  // its whole environment
    int limit_ms = 10000;
    // Called in the watcher process (a copy of the door's memory), once per
    // line of output and then at most once for the end; a program that
    // ends with status 0 has no end note.
    void (*note)(HostRunNote kind, std::string_view text) = nullptr;
};

int host_run_detached(const HostDetachedRun& run);
std::vector<std::string> host_environment();

// Output bytes as log lines: split at LF, CR dropped, other control bytes
// shown as '?', a line longer than line_limit cut into pieces, and after
// line_count lines one line saying the rest was not kept. Pure: the lines
// come back to the caller.
class HostOutputLines {
public:
    static constexpr std::size_t line_limit = 400;
    static constexpr int line_count = 50;
    static constexpr std::string_view cut_note = "(more output, not logged)";

    std::vector<std::string> take(std::string_view bytes);
    // What is left of an unfinished last line.
    std::vector<std::string> finish();

private:
    void push(std::vector<std::string>& out);
    std::string line;
    int lines = 0;
    bool just_cut = false;
};
