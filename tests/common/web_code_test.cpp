// A page link's file line read back or refused, and the code kept out of
// what the call log shows.
#include <gtest/gtest.h>

#include "common/web_code.h"

namespace {

// A well-formed hash field: 64 lower-case hex digits. The refused cases below use 63 of them, or
// capitals.
const std::string hash(64, 'c');

struct LineCase {
    const char* name;
    std::string line;
    bool reads;
};

// Each refused line differs from the whole one in a single point, so its refusal can come only
// from that point. The fields are the hash, the node, the process number, the start and the
// expiry.
const LineCase line_cases[] = {
    {"Whole", hash + " 2 4242 1000 1600", true},
    {"UpperCaseHash", std::string(64, 'C') + " 2 4242 1000 1600", false},
    {"ShortHash", std::string(63, 'c') + " 2 4242 1000 1600", false},
    {"NodeZero", hash + " 0 4242 1000 1600", false},
    {"NoPid", hash + " 2 0 1000 1600", false},
    {"ExpiresBeforeItStarts", hash + " 2 4242 1600 1000", false},
    {"FieldMissing", hash + " 2 4242 1000", false},
    {"FieldMore", hash + " 2 4242 1000 1600 9", false},
};

class WebCodeLine : public testing::TestWithParam<LineCase> {};

TEST_P(WebCodeLine, ReadsOnlyWhole)
{
    WebCode code;
    EXPECT_EQ(web_code_parse(GetParam().line, code), GetParam().reads);
    // A line that reads must also be written back byte for byte, which ties web_code_line to
    // web_code_parse. After a refusal the contents of code are not looked at.
    if (GetParam().reads) {
        EXPECT_EQ(web_code_line(code), GetParam().line);
    }
}

INSTANTIATE_TEST_SUITE_P(WebCode, WebCodeLine, testing::ValuesIn(line_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WebCodeLink, ItsFragmentNamesTheNodeAndTheCode)
{
    EXPECT_EQ(web_code_link("https://bbs.example/", 3, "ab"), "https://bbs.example/#node=3&code=ab");
    // A fragment already in the address is replaced, not added to.
    EXPECT_EQ(web_code_link("https://bbs.example/#old", 3, "ab"), "https://bbs.example/#node=3&code=ab");
}

TEST(WebCodeRedacted, EveryCopyOfTheCodeIsShownAsAnEllipsis)
{
    EXPECT_EQ(web_code_redacted("a xyz b xyz", "xyz"), "a \u2026 b \u2026");
    EXPECT_EQ(web_code_redacted("nothing here", "xyz"), "nothing here");
    // An empty string is found at every position, so an empty code needs its own rule: the text
    // comes back unchanged.
    EXPECT_EQ(web_code_redacted("no code made", ""), "no code made");
}

} // namespace
