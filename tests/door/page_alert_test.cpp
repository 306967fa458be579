// The page's alert arguments and the paging hours as the door decides them
// on its clock (the fixed-clock seam).
#include <gtest/gtest.h>

#include "door/door.h"
#include "door/page_alert.h"
#include "host/host.h"

namespace {

TEST(PageAlertFill, PlaceholdersReplacedOnceEach)
{
    // In order these fill {node}, {user}, {reason}, {time}, {bbs} and {weburl}. The reason itself
    // contains {node}: replacing again in text already filled in would turn that into 3 and fail
    // the first case.
    const PageAlertValues v {"3", "ANN LEE", "$(rm -rf ~) {node}", "1996-01-01T12:03:00+00:00", "The Board",
                             "https://bbs.example/#node=3&code=ab"};
    const struct {
        const char* word;
        const char* filled;
    } cases[] = {
        {"{reason}", "$(rm -rf ~) {node}"},
        {"Node {node}: {user} pages ({time}) on {bbs}",
         "Node 3: ANN LEE pages (1996-01-01T12:03:00+00:00) on The Board"},
        {"{node}{node}", "33"},
        // Other braces are the program's business.
        {"{\"title\": \"{user}\"} {Node} {node", "{\"title\": \"ANN LEE\"} {Node} {node"},
        {"", ""},
        {"--click={weburl}", "--click=https://bbs.example/#node=3&code=ab"},
    };
    for (const auto& c : cases) EXPECT_EQ(page_alert_fill(c.word, v), c.filled) << c.word;
}

// A range includes its start and excludes its end: 08:00-22:00 rings at 21:59:59 but not at
// 22:00:00. One whose end is earlier than its start runs past midnight, equal ends still ring at
// noon, and 12:00 falls in the gap between two listed ranges.
TEST(PageHoursClock, RingsOnlyInsideTheHours)
{
    const struct {
        const char* hours;
        int hour, minute, second;
        bool rings;
    } cases[] = {
        {"", 3, 0, 0, true}, // no PAGEHOURS: any hour
        {"08:00-22:00", 8, 0, 0, true},
        {"08:00-22:00", 21, 59, 59, true},
        {"08:00-22:00", 22, 0, 0, false},
        {"08:00-22:00", 7, 59, 59, false},
        {"22:00-06:00", 23, 30, 0, true},
        {"22:00-06:00", 6, 0, 0, false},
        {"00:00-00:00", 12, 0, 0, true},
        {"07:00-09:00, 17:00-23:00", 12, 0, 0, false},
        {"07:00-09:00, 17:00-23:00", 17, 0, 0, true},
    };
    for (const auto& c : cases) {
        door = DoorState {};
        door.page_hours = c.hours;
        const HostTime t {2026, 12, 24, c.hour, c.minute, c.second, 0, 0};
        host_set_fixed_time(&t);
        EXPECT_EQ(door_page_in_hours(), c.rings) << c.hours << " at " << c.hour << ":" << c.minute;
    }
    // The fixed clock outlives the loop, so without this reset later tests in the same process
    // would still run at the last case's 17:00.
    host_set_fixed_time(nullptr);
}

} // namespace
