// A remote call as a BBS starts it (the caller on a pty as stdin/stdout, no
// terminal of the door's own) whose console is served on node1.sock in the
// scratch folder's run folder, and what the attach tests share around it.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/console_protocol.h"
#include "rig/rig.h"

namespace attach_test {

struct ServedCall {
    rig::TempDir dir;
    std::unique_ptr<rig::DoorProcess> door;
    std::vector<std::string> args; // the door's parameters (/N<node>, ...)

    // The example DOOR.SYS caller through the FOSSIL back end in the folder,
    // extra keys added to door.ctl. A start sets up first unless a test has.
    void set_up(const std::string& ctl_extra = "");
    // set_up as node N (/N<node>), its DOOR.SYS naming this caller (line 10).
    void set_up_node(int node, const std::string& caller_name, const std::string& ctl_extra = "");
    // Extra variables go to the door's environment.
    bool start(const std::string& ctl_extra = "", std::vector<std::pair<std::string, std::string>> env = {});
    // A door started again in the same folder (after the last one ended).
    bool restart(std::vector<std::pair<std::string, std::string>> env = {});

    std::string run_folder() const { return dir.path("corvchat"); }
    std::string socket_path() const { return dir.path("corvchat/node1.sock"); }
    std::string tone_log() const { return dir.path("tones.log"); }

    rig::Endpoint& caller() { return door->caller(); }
    std::size_t mark() { return caller().bytes.size(); }
    // The caller has received text after mark.
    bool caller_gets(std::string_view text, std::size_t from = 0);
    // The caller at the credits, past them, and its reason typed (no Enter).
    bool at_credits() { return caller_gets("[ENTER] to continue"); }
    bool to_reason();

    // The door's resident memory, kB (0 when unknown).
    long rss_kb() const;
    // The most it has been resident so far, kB (0 when unknown).
    long peak_kb() const;
    // How many sockets the door holds open.
    int sockets() const;

private:
    bool was_set_up = false;
    std::vector<std::pair<std::string, std::string>> base_env;
    bool launch(std::vector<std::pair<std::string, std::string>> env);
};

// corvchat --attach in a tmux pane of 80x25 in the call's folder (so it
// finds the run folder by the same default as the door).
bool attach_in(rig::TmuxSession& tmux, const ServedCall& call, std::vector<std::string> extra = {});

// The pane's output as its terminal gets it, appended to file: a bell or a
// tone leaves no mark on the screen.
bool pipe_pane_to(const rig::TmuxSession& tmux, const std::string& file);

// What the door says first to a connection: its hello, or a refusal.
DoorInput first_words(int fd);

// A raw client of the test's own: connected to path, the door's hello read,
// its own hello sent (unless hello is false).
int raw_client(const std::string& path, bool hello = true);
// Whether the door closed fd within ms (everything it sent is read away).
bool closed_by_door(int fd, int ms);

} // namespace attach_test
