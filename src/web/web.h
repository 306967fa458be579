// corvchat --web: the sysop's console in a phone's browser, and
// corvchat --web-token: the devices that may use it.
//
// --web [ADDR:PORT] [--dir DIR] [--url PUBLIC_URL] [--insecure-http] serves
// the board of every door in the run folder and attaches to any node (see
// web_gateway.h); it runs until SIGINT or SIGTERM (SIGHUP reloads).
// --web-token add NAME prints a pairing link and its QR code, list shows the
// devices, revoke NAME removes one. --web-url PUBLIC_URL [--dir DIR] writes
// the run folder's web.url for a gateway that runs as another user (root's
// step in the gateway's unit), --web-url --remove [--dir DIR] takes it away.
// Exit 0, 1 with why, 2 for a usage error.
#pragma once

// argv[1] is --web, --web-token or --web-url. Never returns.
[[noreturn]] void web_main(int argc, char** argv);
