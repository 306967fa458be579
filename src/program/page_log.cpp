// The dated line that each page adds to page.log.
#include <cstdio>

#include "program/program.h"

std::string page_log_line(int year, int month, int day, int hour, int minute, const Text& log_line)
{
    char stamp[40];
    std::snprintf(stamp, sizeof stamp, "%d/%d/%d %d:%d ", month, day, year, hour, minute);
    return stamp + log_line.str() + "\r\n";
}
