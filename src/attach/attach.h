// corvchat --attach: a terminal attached to a running door's console.
//
// Finds the run folder as the door does (or --dir), picks the node (the one
// named; else the only one, or the one paging, or the one the user picks
// from a list), then shows its console and sends this terminal's keys until
// the door ends (exit 0, "node N ended"), Ctrl-] detaches (exit 0), or the
// socket cannot be reached (exit 1, and why).
#pragma once

// argv[1] is --attach; what follows it are the client's options. Never
// returns.
[[noreturn]] void attach_main(int argc, char** argv);
