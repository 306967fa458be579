// corvchat --show FILE: a sysop's preview of a display file.
//
// The local console is set up as for a local call (window of rows 1-24, the
// sysop's terminal attached) and the file is shown exactly as a call shows
// it: through the local ANSI interpreter, with Ctrl-S, Ctrl-K and Ctrl-C.
// A name without a dot is looked up as for an ANSI caller (NAME.ANS,
// NAME.ASC, NAME). Nothing is opened or sent on a line; no status line.
// Then it waits for a key (not when no terminal is drawn on) and returns
// the exit code, 0.
#pragma once

int door_show_main(const char* file);
