// Environment probes: numbers as text, the cursor shape as visibility.
#include <gtest/gtest.h>

#include "console/console.h"
#include "console/environment.h"

namespace {

// Checks number_text at both limits of a signed 16-bit number, and that hiding and restoring the
// cursor shows in the console's visibility flag.
TEST(NumberText, DecimalWithSignAndNoPadding)
{
    const struct {
        std::int16_t n;
        const char* text;
    } cases[] = {{0, "0"}, {7, "7"}, {-5, "-5"}, {32767, "32767"}, {-32768, "-32768"}, {100, "100"}};
    for (const auto& c : cases) EXPECT_EQ(number_text(c.n).str(), c.text) << c.n;
}

TEST(CursorShape, HideAndNormalToggleTheConsoleCursor)
{
    // The console is global, so the reset keeps other tests' state out.
    console_reset();
    cursor_hide();
    EXPECT_FALSE(console_cursor_is_visible());
    cursor_normal();
    EXPECT_TRUE(console_cursor_is_visible());
}

} // namespace
