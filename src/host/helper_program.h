// The programs that come with corvchat and run in its place. The web
// gateway is one: it is a program of its own so that no door loads what
// the gateway alone uses (TLS, HTTP, the QR code), which would cost every
// door over a megabyte of memory, most of it relocated and private.
#pragma once

#include <string>

// Runs the helper program name in place of this process with the same
// arguments, argv[0] its path: the one beside this program (a build
// folder, or an install that keeps them together), else the one in the
// helper folder of the install. Returns only when neither could start, with why.
std::string host_exec_helper(const char* name, char** argv);
