// corvchat --monitor: every door in the run folder on one screen.
//
// Lists the doors whose console sockets are in the run folder (the door's
// default rule, or --dir), follows them as they start, change and end
// (inotify on the folder, each door's status messages; no polling), rings
// when one pages and shows its reason, and attaches to a node with Enter
// or its number, coming back when the client detaches or the node ends.
// q or Ctrl-C quits (exit 0); a folder that cannot be trusted or watched,
// or no terminal, ends it with exit 1 and why.
#pragma once

// argv[1] is --monitor; what follows it are its options. Never returns.
[[noreturn]] void monitor_main(int argc, char** argv);
