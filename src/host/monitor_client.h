// The monitor's side of the run folder: the folder watched with inotify,
// one status-only connection per door's console socket, and the one wait.
//
// Principles of operation
// - No polling loop: one blocking ppoll on the folder's inotify descriptor,
//   every door's socket, and the terminal (its keys, its resizes, and its
//   output while a frame is still going out). SIGINT, SIGTERM and SIGHUP
//   are let through only there, as in the door.
// - A door is asked for its status alone (proto_want_status and
//   proto_want_no_view in the hello): it builds no view for the monitor and
//   sends nothing while it does nothing, so 64 idle doors wake the monitor
//   never.
// - The door folders whose notes are counted are watched on the same
//   inotify descriptor (a write closed, a change, a file made or moved in),
//   only notes.log's events counting.
// - A socket's file appears before its door listens on it (bind, then the
//   mode, then listen); a connection refused in that moment is tried again
//   a few times, 20 ms apart, and then left until the folder changes again.
//
// Operations
//   host_monitor_open      watch the folder (inotify)
//   host_monitor_watch_notes  watch a door's folder for its notes.log too
//   host_monitor_connect   a status-only connection to one socket
//   host_monitor_wait      the one wait; what woke it
//   host_monitor_drop      close one connection
//   host_monitor_since     "hh:mm:ss" of a moment, in local time
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "common/console_protocol.h"

struct MonitorLink {
    int fd = -1;
    std::string path;
    DoorReader reader;
    bool changed = false; // its status or flags changed in the last wait
    bool ended = false;   // the door ended, closed, or sent what cannot be read
};

struct MonitorWatch {
    int inotify_fd = -1;
    int dir_wd = -1;
    std::string dir;
    std::vector<std::pair<int, std::string>> notes; // watch, door folder
};

// False with why when the folder cannot be watched.
bool host_monitor_open(const std::string& dir, MonitorWatch& watch, std::string& why);
void host_monitor_close(MonitorWatch& watch);
// False when the folder cannot be watched (its notes are then read only
// when the monitor starts).
bool host_monitor_watch_notes(MonitorWatch& watch, const std::string& folder);

// untrusted: the door listening there runs as a user the monitor does not
// trust (host_console_check_door); why names the socket and the uid.
enum class MonitorConnect { ok, refused, failed, untrusted };
// Connects and says hello; the door's hello comes in a later wait.
MonitorConnect host_monitor_connect(const std::string& path, MonitorLink& link, std::string& why);
void host_monitor_drop(MonitorLink& link);

struct MonitorWake {
    bool folder_changed = false;
    std::vector<std::string> notes_changed; // door folders whose notes.log changed
    bool keys = false;   // the terminal's keyboard queue has keys
    bool signal = false; // a stop signal came
    bool failed = false; // the wait itself failed
};

// Waits (timeout_ms -1: until something happens), then reads what every
// link has (its changed and ended set) and the folder's events.
MonitorWake host_monitor_wait(MonitorWatch& watch, std::vector<MonitorLink>& links, int timeout_ms);

std::string host_monitor_since(std::int64_t seconds);
