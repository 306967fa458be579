#include "rig/wait_note.h"

#include <gtest/gtest.h>

#include <cstdio>

namespace rig {

namespace {

std::string pending;

class NotePrinter : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override { pending.clear(); }
    void OnTestPartResult(const ::testing::TestPartResult& result) override
    {
        if (!result.failed() || pending.empty()) return;
        std::fprintf(stdout, "%s", pending.c_str());
        std::fflush(stdout);
        pending.clear();
    }
};

// Registered before main: gtest_main's InitGoogleTest keeps listeners
// appended earlier, and the default printer (there from the start) reports
// the failure first, so the note follows the line it explains.
const bool registered = [] {
    ::testing::UnitTest::GetInstance()->listeners().Append(new NotePrinter);
    return true;
}();

} // namespace

void note_timeout(std::string_view what, int ms, std::string_view picture)
{
    (void)registered;
    pending = "[ rig ] gave up after " + std::to_string(ms) + " ms waiting for " + std::string(what) + "\n";
    pending += picture;
}

std::string note_screen(std::string_view title, std::string_view rows)
{
    while (!rows.empty() && (rows.back() == '\n' || rows.back() == ' ')) rows.remove_suffix(1);
    std::string out = "[ rig ]   " + std::string(title) + (rows.empty() ? " (blank)\n" : ":\n");
    std::size_t start = 0;
    while (start < rows.size()) {
        std::size_t end = rows.find('\n', start);
        if (end == std::string_view::npos) end = rows.size();
        out += "[ rig ]   | " + std::string(rows.substr(start, end - start)) + "\n";
        start = end + 1;
    }
    return out;
}

} // namespace rig
