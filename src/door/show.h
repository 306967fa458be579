// corvchat --show FILE: a sysop's preview of a display file.
//
// The file is chosen as a call chooses it for an ANSI caller: a name without
// a dot is looked up as NAME.ANS, NAME.ASC, NAME. When none exists, stderr
// names the name and every candidate tried, and the exit code is 1; nothing
// is drawn then.
//
// Otherwise the local console is set up as for a local call (window of rows
// 1-24, the sysop's terminal attached) and the file is shown exactly as a
// call shows it: through the local ANSI interpreter, with Ctrl-S, Ctrl-K and
// Ctrl-C. Row 25 names the file chosen, or stderr does when no terminal is
// drawn on. Nothing is opened or sent on a line; no status line. Then it
// waits for a key (not when no terminal is drawn on) and returns 0.
#pragma once

int door_show_main(const char* file);
