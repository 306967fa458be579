// Whether this machine has a terminfo entry for a terminal type (kept apart:
// <term.h> defines macros that clash with ordinary names).
#pragma once

bool terminfo_known(const char* term);
