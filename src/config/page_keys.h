// PAGECMD and PAGEHOURS: their values read into words and ranges, and the
// door.ctl checks that make a bad value a start-up error, found when the
// door starts rather than at the first page.
//
// PAGECMD <program> [arguments]
//   Split into words at blanks (spaces, tabs). A double quote begins or
//   ends a quoted part: inside it blanks belong to the word, and two double
//   quotes stand for one. Quoted and plain parts that touch make one word
//   (--title="Page on node {node}" is one word, "" alone an empty one).
//   Nothing else is special: no backslashes, variables, globs or
//   redirections, because no shell ever sees the line. An unclosed quote,
//   or no program at all, is an error.
//
// PAGEHOURS <from>-<to>[,<from>-<to>...]
//   Times of day h:mm or hh:mm, 00:00 to 23:59; blanks may stand around the
//   commas and dashes. By the minute, a range holds its from and not its to
//   (08:00-22:00 rings at 08:00 and at 21:59, not at 22:00). A to earlier
//   than its from crosses midnight (22:00-06:00 holds 23:30 and 05:59); equal
//   ends (00:00-00:00) hold the whole day. A page rings when any range holds
//   its minute.
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct PageCommandWords {
    std::vector<std::string> words; // the program first
    std::string error;              // empty when the value is good
};
PageCommandWords split_page_command(std::string_view value);

// Minutes after midnight: from inclusive, to exclusive.
struct PageHoursRange {
    int from = 0;
    int to = 0;
};
struct PageHours {
    std::vector<PageHoursRange> ranges;
    std::string error; // empty when the value is good
};
PageHours parse_page_hours(std::string_view value);
bool page_hours_hold(const std::vector<PageHoursRange>& ranges, int hour, int minute);

// door.ctl's checks, on the line's value (rest_of_line) and the whole line:
// an error is shown and ends the door as every door.ctl error does.
void config_check_page_command(std::string_view value, std::string_view line);
void config_check_page_hours(std::string_view value);
