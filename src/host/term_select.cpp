/*
 * Picks the console's place by elimination: stdio if usable, then /dev/tty, else headless.
 */
#include "host/term_select.h"

TermChoice host_term_choose(const TermProbe& p)
{
    if (p.stdin_tty && p.stdout_tty && !p.stdio_is_line) return TermChoice::stdio;
    if (!p.tty_opens) return TermChoice::headless;
    if (p.stdio_is_line && p.tty_is_stdio) return TermChoice::headless;
    return TermChoice::dev_tty;
}
