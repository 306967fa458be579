// The page-log line: no leading zeros, four-digit year, names as held.
#include <gtest/gtest.h>

#include "program/program.h"

namespace {

TEST(PageLogLine, NumbersWithoutLeadingZeros)
{
    const struct { int y, mo, d, h, mi; const char* text; } cases[] = {
        {1996, 1, 1, 12, 3, "1/1/1996 12:3 JOHN DOE needs help\r\n"},
        {1996, 3, 7, 9, 5, "3/7/1996 9:5 JOHN DOE needs help\r\n"},
        {2026, 12, 31, 0, 0, "12/31/2026 0:0 JOHN DOE needs help\r\n"},
        {2026, 10, 22, 23, 59, "10/22/2026 23:59 JOHN DOE needs help\r\n"},
    };
    for (auto c : cases) EXPECT_EQ(page_log_line(c.y, c.mo, c.d, c.h, c.mi, "JOHN DOE needs help"), c.text);
}

} // namespace
