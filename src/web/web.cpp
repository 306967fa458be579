// corvchat --web and --web-token: options, the devices file, the gateway.
#include "web/web.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/host.h"
#include "host/run_folder.h"
#include "host/secret_file.h"
#include "host/test_switch.h"
#include "host/web_link.h"
#include "web/web_devices.h"
#include "web/web_gateway.h"
#include "web/web_options.h"
#include "web/web_qr.h"

namespace {

constexpr const char* web_usage = "Usage: corvchat --web [ADDR:PORT] [--dir DIR] [--url PUBLIC_URL] [--cert FILE --key FILE]\n"
                                  "                      [--insecure-http]\n"
                                  "       corvchat --web-token add NAME [--url PUBLIC_URL] | list | revoke NAME\n"
                                  "       corvchat --web-url PUBLIC_URL | --remove [--dir DIR]\n";

void say(const std::string& text) { std::fputs(text.c_str(), stdout); }

// Code 1 is a failure at run time; code 2 is a usage error and adds the usage text.
[[noreturn]] void fail(const std::string& text, int code = 1)
{
    host_write_stderr("corvchat: " + text + "\n");
    if (code == 2) host_write_stderr(web_usage);
    host_exit(code);
}

// A file that cannot be read ends the program here, so no caller goes on to save over it with an
// empty list. Lines that web_devices_parse skips are not in the result and so are gone after the
// next save.
std::vector<WebDevice> load(const std::string& path)
{
    std::string text, why;
    if (!host_secret_file_read(path, text, why)) fail(why);
    return web_devices_parse(text);
}

void save(const std::string& path, const std::vector<WebDevice>& devices)
{
    std::string why;
    if (!host_secret_file_write(path, web_devices_text(devices), why)) fail(why);
}

// The first argument picks the operation and the argument count must fit it exactly. Each branch
// ends in host_exit or fail, so only a request that fits none reaches the usage error at the
// bottom.
[[noreturn]] void token_main(const std::vector<std::string>& args)
{
    const std::string path = host_secret_file_path("web-devices");
    const std::string what = args.empty() ? "" : args[0];
    if (what == "list" && args.size() == 1) {
        std::vector<WebDevice> devices = load(path);
        if (devices.empty()) say("no devices (corvchat --web-token add NAME pairs one)\n");
        for (const WebDevice& d : devices)
            say(d.name + (d.paired ? "  paired" : "  waiting to be paired") + "\n");
        host_exit(0);
    }
    if (what == "revoke" && args.size() == 2) {
        std::vector<WebDevice> devices = load(path);
        if (!web_devices_revoke(devices, args[1])) fail("no device named " + args[1]);
        save(path, devices);
        say("revoked " + args[1] + " (a browser logged in with it is refused at its next login)\n");
        host_exit(0);
    }
    if (what == "add" && (args.size() == 2 || (args.size() == 4 && args[2] == "--url"))) {
        WebOptions options;
        if (args.size() == 4) options.url = args[3];
        PublicOrigin origin;
        const std::string url = web_public_url(options);
        // Checked before the devices are loaded, so a bad URL leaves the file as it was.
        if (!web_public_origin(url, origin)) fail("--url must be http(s)://HOST[:PORT]/, not " + url, 2);
        std::vector<WebDevice> devices = load(path);
        std::string secret, why;
        if (!web_devices_add(devices, args[1], secret, why)) fail(why, 2);
        // Saved before the link is shown: if the save fails, the program ends without handing out
        // a secret that no stored entry matches.
        save(path, devices);
        std::string base = url;
        // A fragment already in the URL is cut, so that the link has a single '#'. The secret
        // travels in the fragment, which a browser does not send to the server when it requests
        // the page.
        if (base.find('#') != std::string::npos) base.resize(base.find('#'));
        const std::string link = base + "#pair=" + secret;
        say("Open this link on the device to pair it (once; it is then spent):\n\n  " + link + "\n\n" +
                          web_qr_text(link) + "\n" + "The gateway keeps only a hash of it, in " + path + ".\n");
        host_exit(0);
    }
    fail(what.empty() ? "--web-token needs add NAME, list or revoke NAME" : "--web-token does not take " + what, 2);
}

// The gateway's URL in the run folder for the doors' page alerts, written
// by root in the gateway's unit: a door believes web.url only from the
// folder's owner, root or its own user, and the gateway's user is none of
// them under the package.
[[noreturn]] void url_main(const std::vector<std::string>& args)
{
    const bool remove = !args.empty() && args[0] == "--remove";
    // Accepts one argument, or three with --dir in the middle; --remove takes the place of the URL
    // in both forms.
    if (args.empty() || !(args.size() == 1 || (args.size() == 3 && args[1] == "--dir")))
        fail("--web-url needs PUBLIC_URL or --remove, then --dir DIR if any", 2);
    PublicOrigin origin;
    if (!remove && !web_public_origin(args[0], origin))
        fail("--web-url must be http(s)://HOST[:PORT]/, not " + args[0], 2);
    const bool given = args.size() == 3;
    const std::string dir = given ? args[2] : host_run_folder("");
    std::string why;
    // Comes before both the write and the removal, so a refused folder is left untouched.
    if (!host_run_folder_trusted(dir, !given, why)) fail(why);
    if (!remove) {
        if (!host_web_url_write(dir, args[0], why)) fail(why);
        say(dir + "/web.url: " + args[0] + "\n");
        host_exit(0);
    }
    // Tells a file taken away from one that was not there; both count as success and exit 0, and
    // only the message differs.
    bool removed = false;
    if (!host_web_url_remove(dir, removed, why)) fail(why);
    say(dir + (removed ? "/web.url removed\n" : ": no web.url to remove\n"));
    host_exit(0);
}

} // namespace

void web_main(int argc, char** argv)
{
    // Needs argc of at least 2, which the check in main ensures; with no further arguments the
    // list is empty.
    const std::vector<std::string> args(argv + 2, argv + argc);
    // Neither token_main nor url_main returns, so everything after these two lines belongs to
    // --web alone.
    if (std::string(argv[1]) == "--web-token") token_main(args);
    if (std::string(argv[1]) == "--web-url") url_main(args);
    WebOptions options;
    std::string why;
    if (!web_parse_options(args, options, why)) fail(why, 2);
    // The doors' test seam for their stalled clients serves the gateway's too.
    if (const char* ms = host_test_switch(TestSwitch::client_stall_ms); ms && *ms) options.stall_ms = std::atoi(ms);
    // A failure to serve exits with 1 and no usage text, unlike the option errors above, which
    // exit with 2.
    if (web_serve(options, why) != 0) fail(why);
    host_exit(0);
}
