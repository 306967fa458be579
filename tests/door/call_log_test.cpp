// The call log's line: ISO 8601 local time with the zone's offset, the node.
#include <gtest/gtest.h>

#include "door/call_log.h"
#include "host/host.h"

namespace {

TEST(CallLogLine, IsoTimeOffsetAndNode)
{
    const struct {
        HostTime when;
        int node;
        const char* text;
    } cases[] = {
        {{2026, 1, 2, 3, 4, 5, 0, 0}, 1, "2026-01-02T03:04:05+00:00 node 1 start\n"},
        {{2026, 12, 24, 23, 59, 59, 99, 60}, 12, "2026-12-24T23:59:59+01:00 node 12 start\n"},
        // Zones behind UTC, and those a half hour off.
        {{2026, 7, 1, 0, 0, 0, 0, -210}, 255, "2026-07-01T00:00:00-03:30 node 255 start\n"},
        {{2026, 7, 1, 0, 0, 0, 0, 345}, 0, "2026-07-01T00:00:00+05:45 node 0 start\n"},
    };
    for (const auto& c : cases) EXPECT_EQ(call_log_line(c.when, c.node, "start"), c.text);
}

} // namespace
