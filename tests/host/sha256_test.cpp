// SHA-256 through the library loaded at the first hash, against the
// published test vectors: the padding's one-block and two-block cases and a
// message of many blocks.
#include <gtest/gtest.h>

#include "host/sha256.h"

namespace {

struct DigestCase {
    const char* name;
    std::string text;
    const char* hex;
};

const DigestCase digest_cases[] = {
    {"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    // 56 bytes: the length no longer fits the block, a second one follows.
    {"FiftySixBytes", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"TwoBlocksOfText",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"MillionA", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

class Sha256Digests : public testing::TestWithParam<DigestCase> {};

TEST_P(Sha256Digests, MatchThePublishedValue)
{
    std::string why;
    EXPECT_EQ(host_sha256_hex(GetParam().text, why), GetParam().hex) << why;
}

INSTANTIATE_TEST_SUITE_P(Sha256, Sha256Digests, testing::ValuesIn(digest_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
