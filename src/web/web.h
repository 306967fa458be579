// corvchat --web: the sysop's console in a phone's browser, and
// corvchat --web-token: the devices that may use it.
//
// --web [ADDR:PORT] [--dir DIR] [--url PUBLIC_URL] [--insecure-http] serves
// the board of every door in the run folder and attaches to any node (see
// web_gateway.h); it runs until SIGINT, SIGTERM or SIGHUP. --web-token
// add NAME prints a pairing link and its QR code, list shows the devices,
// revoke NAME removes one. Exit 0, 1 with why, 2 for a usage error.
#pragma once

// argv[1] is --web or --web-token. Never returns.
[[noreturn]] void web_main(int argc, char** argv);
