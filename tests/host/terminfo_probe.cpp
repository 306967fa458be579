/*
 * Asks setupterm for an entry, then puts the caller's cur_term back.
 */
#include "terminfo_probe.h"

#include <term.h>

bool terminfo_known(const char* term)
{
    int err = 0;
    TERMINAL* saved = cur_term;
    if (setupterm(term, -1, &err) != 0) return false;
    del_curterm(set_curterm(saved));
    return true;
}
