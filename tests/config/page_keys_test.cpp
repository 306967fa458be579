// PAGECMD split into words and PAGEHOURS into ranges: good values, bad
// ones with their reasons, and which minutes the ranges hold.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/page_keys.h"

namespace {

using Words = std::vector<std::string>;

TEST(PageCommand, SplitsAtBlanksWithQuotesGrouping)
{
    // In {"prog \"say \"\"hi\"\"\"", ...} the first quote opens a group, each doubled quote inside
    // it gives one literal quote, and the last one closes it, leaving say "hi". The JSON-like row
    // shows the cost of that grouping: plain quotes vanish and the blank outside them still
    // splits, so {"a": 1} arrives as {a: and 1}.
    const struct {
        const char* value;
        Words words;
    } cases[] = {
        {"notify-send", {"notify-send"}},
        {"  mail  -s\tPage   sysop@example.org ", {"mail", "-s", "Page", "sysop@example.org"}},
        {"notify-send \"Page on node {node}\" {reason}", {"notify-send", "Page on node {node}", "{reason}"}},
        // Quoted and plain parts that touch are one word; "" alone is an empty one.
        {"curl --data=\"{user} pages\" -H\"X: y\"", {"curl", "--data={user} pages", "-HX: y"}},
        {"prog \"\" x", {"prog", "", "x"}},
        {"prog \"say \"\"hi\"\"\"", {"prog", "say \"hi\""}},
        // Nothing a shell reads means anything here.
        {"prog $(id) `id` ; | > * ~ \\", {"prog", "$(id)", "`id`", ";", "|", ">", "*", "~", "\\"}},
        {"prog 'single quotes' {\"a\": 1}", {"prog", "'single", "quotes'", "{a:", "1}"}},
    };
    for (const auto& c : cases) {
        const PageCommandWords got = split_page_command(c.value);
        EXPECT_EQ(got.error, "") << c.value;
        // The whole list is compared, so an empty word that is lost or a word split once too often
        // fails here even when the rest matches.
        EXPECT_EQ(got.words, c.words) << c.value;
    }
}

TEST(PageCommand, RefusesWhatCannotRun)
{
    // In prog "a"" the last two quotes count as one literal quote inside the group, so nothing
    // closes it. An empty word is refused only in first place, where it would name the program; as
    // a later argument the test above accepts it.
    const struct {
        const char* value;
        const char* error;
    } cases[] = {
        {"notify-send \"Page {user}", "a double quote is not closed"},
        {"prog \"a\"\"", "a double quote is not closed"},
        {"", "no program to run"},
        {" \t ", "no program to run"},
        {"\"\" {reason}", "the program's name is empty"},
    };
    for (const auto& c : cases) {
        const PageCommandWords got = split_page_command(c.value);
        EXPECT_EQ(got.error, c.error) << c.value;
        // A refusal hands back no words at all, not even those finished before the fault, such as
        // notify-send in the first row.
        EXPECT_TRUE(got.words.empty()) << c.value;
    }
}

TEST(PageHours, ReadsRanges)
{
    const struct {
        const char* value;
        // Times are minutes since midnight: 22:00 is 22 * 60 = 1320 and 06:30 is 390. A range
        // across midnight keeps its ends as written, neither swapped nor split in two.
        std::vector<PageHoursRange> ranges;
    } cases[] = {
        {"08:00-22:00", {{480, 1320}}},
        {"22:00-06:30", {{1320, 390}}},
        {"8:05-9:00", {{485, 540}}},
        {"00:00-00:00", {{0, 0}}},
        {" 07:00 - 09:00 ,12:00-13:00,  18:30-23:59 ", {{420, 540}, {720, 780}, {1110, 1439}}},
    };
    for (const auto& c : cases) {
        const PageHours got = parse_page_hours(c.value);
        EXPECT_EQ(got.error, "") << c.value;
        // This has to stop the test on a mismatch, because the loop below indexes both lists up to
        // the expected size.
        ASSERT_EQ(got.ranges.size(), c.ranges.size()) << c.value;
        for (std::size_t i = 0; i < c.ranges.size(); ++i) {
            EXPECT_EQ(got.ranges[i].from, c.ranges[i].from) << c.value << " range " << i;
            EXPECT_EQ(got.ranges[i].to, c.ranges[i].to) << c.value << " range " << i;
        }
    }
}

TEST(PageHours, RefusesBadValues)
{
    // The number of dashes is judged before the times: 08:00-12:00;13:00-14:00 has two and is no
    // range, while 08:00-12:00;13:00 has one and fails on its right half. Blanks may surround a
    // time but not stand inside it, and the hour may have one digit but the minutes need two.
    const struct {
        const char* value;
        const char* error;
    } cases[] = {
        {"", "no hours (ranges such as 08:00-22:00)"},
        {"24:00-06:00", "\"24:00\" is not a time of day (hh:mm, 00:00 to 23:59)"},
        {"08:00-12:60", "\"12:60\" is not a time of day (hh:mm, 00:00 to 23:59)"},
        {"8-22", "\"8\" is not a time of day (hh:mm, 00:00 to 23:59)"},
        {"08:0-22:00", "\"08:0\" is not a time of day (hh:mm, 00:00 to 23:59)"},
        {"008:00-22:00", "\"008:00\" is not a time of day (hh:mm, 00:00 to 23:59)"},
        {"08:00-22.00", "\"22.00\" is not a time of day (hh:mm, 00:00 to 23:59)"},
        {"08 : 00-22:00", "\"08 : 00\" is not a time of day (hh:mm, 00:00 to 23:59)"},
        {"-22:00", "\"\" is not a time of day (hh:mm, 00:00 to 23:59)"},
        {"08:00", "08:00 is not a range from-to, such as 08:00-22:00"},
        {"08:00-12:00-14:00", "08:00-12:00-14:00 is not a range from-to, such as 08:00-22:00"},
        {"08:00-12:00;13:00-14:00", "08:00-12:00;13:00-14:00 is not a range from-to, such as 08:00-22:00"},
        {"08:00-12:00;13:00", "\"12:00;13:00\" is not a time of day (hh:mm, 00:00 to 23:59)"},
        {"08:00-12:00,", "an empty range (a comma too many)"},
        {"08:00-12:00,,13:00-14:00", "an empty range (a comma too many)"},
    };
    for (const auto& c : cases) {
        const PageHours got = parse_page_hours(c.value);
        EXPECT_EQ(got.error, c.error) << c.value;
        // One bad entry voids the whole value: 08:00-12:00, loses its good first range too.
        EXPECT_TRUE(got.ranges.empty()) << c.value;
    }
}

// From inclusive, to exclusive, by the minute; to before from crosses
// midnight; equal ends are the whole day.
TEST(PageHours, WhichMinutesRing)
{
    // For 22:00-06:00 the ends are 1320 and 360, so 23:59 (1439) rings as not before the start,
    // 05:59 (359) as before the end, and 12:00 (720) is neither. With several ranges, one that
    // holds the minute is enough.
    const struct {
        const char* value;
        int hour, minute;
        bool rings;
    } cases[] = {
        {"08:00-22:00", 7, 59, false},  {"08:00-22:00", 8, 0, true},   {"08:00-22:00", 21, 59, true},
        {"08:00-22:00", 22, 0, false},  {"08:00-22:00", 0, 0, false},  {"22:00-06:00", 21, 59, false},
        {"22:00-06:00", 22, 0, true},   {"22:00-06:00", 23, 59, true}, {"22:00-06:00", 0, 0, true},
        {"22:00-06:00", 5, 59, true},   {"22:00-06:00", 6, 0, false},  {"22:00-06:00", 12, 0, false},
        {"00:00-00:00", 0, 0, true},    {"00:00-00:00", 23, 59, true}, {"13:30-13:30", 3, 0, true},
        {"18:00-00:00", 23, 59, true},  {"18:00-00:00", 0, 0, false},  {"00:00-06:00", 0, 0, true},
        {"07:00-09:00, 12:00-13:00, 22:00-01:00", 8, 30, true},
        {"07:00-09:00, 12:00-13:00, 22:00-01:00", 10, 0, false},
        {"07:00-09:00, 12:00-13:00, 22:00-01:00", 12, 0, true},
        {"07:00-09:00, 12:00-13:00, 22:00-01:00", 13, 0, false},
        {"07:00-09:00, 12:00-13:00, 22:00-01:00", 0, 59, true},
        {"07:00-09:00, 12:00-13:00, 22:00-01:00", 1, 0, false},
    };
    for (const auto& c : cases) {
        const PageHours hours = parse_page_hours(c.value);
        // A refused value has no ranges, so going on would ask about hours the row never set.
        ASSERT_EQ(hours.error, "") << c.value;
        EXPECT_EQ(page_hours_hold(hours.ranges, c.hour, c.minute), c.rings)
            << c.value << " at " << c.hour << ":" << c.minute;
    }
}

} // namespace
