// Where the sysop's console goes: the rule, apart from the probing.
//
// The caller's line is never also the console: when stdio is the line, a
// /dev/tty that is the same device as stdin or stdout is refused too.
#pragma once

enum class TermChoice { stdio, dev_tty, headless };

struct TermProbe {
    bool stdin_tty = false;  // isatty(0)
    bool stdout_tty = false; // isatty(1)
    bool stdio_is_line = false;
    bool tty_opens = false;    // /dev/tty opened
    bool tty_is_stdio = false; // /dev/tty has the st_rdev of stdin or stdout
};

TermChoice host_term_choose(const TermProbe& probe);
