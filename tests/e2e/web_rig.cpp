// The gateway under test and its devices.
#include "web_rig.h"

#include <cstdio>
#include <cstdlib>

#include <sys/stat.h>

namespace web_test {

namespace {

// The port in the gateway's "serving DIR at 127.0.0.1:PORT for ORIGIN" line.
int listening_port(const std::string& log)
{
    // Searching from "serving " onwards keeps an address logged earlier from being taken for the
    // port. 0 means the line is not there yet, which start() reads as "keep waiting".
    const std::size_t serving = log.find("serving ");
    if (serving == std::string::npos) return 0;
    const std::string key = " at 127.0.0.1:";
    const std::size_t at = log.find(key, serving);
    if (at == std::string::npos) return 0;
    // atoi stops at the first non-digit, so "43127 for ..." gives 43127.
    return std::atoi(log.c_str() + at + key.size());
}

} // namespace

bool Gateway::start(const Env& env, const std::string& listen, const std::vector<std::string>& extra)
{
    rig::DoorOptions o = rig::door_in(home);
    o.terminal = false;
    o.args = {"--web", listen};
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    // The wrapper becomes the binary and corvchat one of its arguments: {"setpriv", "--reuid",
    // "4242"} runs setpriv --reuid 4242 REACHABLE/corvchat --web LISTEN.
    if (!run_as.empty()) {
        std::vector<std::string> words(run_as.begin() + 1, run_as.end());
        const std::string built = CORV_BINARY;
        const std::string beside = built.substr(0, built.rfind('/') + 1);
        for (const char* name : {"corvchat", "corvchat-web"}) {
            reachable.copy_in(beside + name, name);
            chmod(reachable.path(name).c_str(), 0755);
        }
        // The other user needs search permission on the folder as well as on the copies in it.
        chmod(reachable.path().c_str(), 0755);
        words.push_back(reachable.path("corvchat"));
        // The gateway's own options must be appended before o.args is overwritten below.
        words.insert(words.end(), o.args.begin(), o.args.end());
        o.binary = run_as.front();
        o.args = words;
    }
    o.env = env;
    process = std::make_unique<rig::DoorProcess>(o);
    if (!process->started()) {
        ADD_FAILURE() << "corvchat --web did not start: " << process->start_error();
        return false;
    }
    const bool up = process->wait_until(
        [&] {
            // The check also stores the port, which origin() uses afterwards.
            port = listening_port(process->stderr_text());
            return port > 0;
        },
        rig::deadline_ms(), "the gateway's \"serving\" line");
    if (!up) ADD_FAILURE() << "the gateway did not say where it listens:\n" << process->stderr_text();
    return up;
}

// Call it after start(), which creates process.
bool Gateway::logged(const std::string& text)
{
    return process->wait_until([&] { return log().find(text) != std::string::npos; }, rig::deadline_ms(),
                               "\"" + text + "\" in the gateway's log");
}

std::string add_device(const Env& env, const std::string& name, const std::string& url)
{
    std::string command;
    // The variables become shell assignments before the command, in single quotes, so a value must
    // not contain one.
    for (const auto& [key, value] : env) command += key + "='" + value + "' ";
    command += std::string("'") + CORV_BINARY + "' --web-token add " + name;
    if (!url.empty()) command += " --url '" + url + "'";
    FILE* out = popen(command.c_str(), "r");
    if (!out) return "";
    std::string text;
    char buf[4096];
    for (std::size_t n; (n = fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
    pclose(out);
    const std::size_t pair = text.find("#pair=");
    // The last "http" at or before the marker begins the link, whatever was printed earlier.
    const std::size_t begin = text.rfind("http", pair);
    if (pair == std::string::npos || begin == std::string::npos || text.size() < pair + 6 + 64) {
        ADD_FAILURE() << "no pairing link in:\n" << text;
        return "";
    }
    // 6 is the length of "#pair=" and 64 that of the secret: with begin 10 and pair 40, 100
    // characters are kept.
    return text.substr(begin, pair + 6 + 64 - begin);
}

std::string pairing_secret(const std::string& link)
{
    const std::size_t at = link.find("#pair=");
    return at == std::string::npos ? "" : link.substr(at + 6);
}

} // namespace web_test
