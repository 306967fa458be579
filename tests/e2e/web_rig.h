// The web gateway as the whole-program tests run it: corvchat --web on a
// free loopback port for a run folder, its devices in a scratch state
// folder, and a pairing secret made by corvchat --web-token add.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "rig/rig.h"

namespace web_test {

using Env = std::vector<std::pair<std::string, std::string>>;

struct Gateway {
    rig::TempDir home;                          // the gateway's folder
    std::unique_ptr<rig::DoorProcess> process;  // corvchat --web
    int port = 0;
    // A command that runs the gateway (setpriv with another user, say) when
    // set: its path first, then its words before corvchat's.
    std::vector<std::string> run_as;
    // Where a gateway of another user runs corvchat and corvchat-web from:
    // copies that user can reach, wherever the build folder is (a clone
    // under /root, a CI scratch folder of 0700).
    rig::TempDir reachable;

    // Starts it at listen with env (XDG_RUNTIME_DIR, XDG_STATE_HOME) and
    // extra options, and waits until it says where it listens. False (with
    // a failure added) when it does not.
    bool start(const Env& env, const std::string& listen = "127.0.0.1:0", const std::vector<std::string>& extra = {});
    std::string origin() const { return "http://127.0.0.1:" + std::to_string(port); }
    std::string log() const { return process ? process->stderr_text() : ""; }
    // Waits until its log holds text.
    bool logged(const std::string& text);
};

// corvchat --web-token add NAME with env: the pairing link it printed
// ("" when none).
std::string add_device(const Env& env, const std::string& name, const std::string& url = "");
// The secret in a pairing link.
std::string pairing_secret(const std::string& link);

} // namespace web_test
