// The run folder's files of a page alert's link: the gateway's URL as a door
// believes it or not, and the code's file that holds its hash alone.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "host/sha256.h"
#include "host/web_link.h"
#include "rig/temp_dir.h"

namespace {

// One web.url as a door may find it. A null url means the read must fail, and its reason must then
// name the file.
struct UrlCase {
    const char* name;
    const char* text; // nullptr: no web.url at all
    mode_t mode;
    bool link; // web.url a symbolic link to a file of that text
    const char* url; // believed, or nullptr for refused
};

// The believed URL comes back without its line end, be it \n or \r\n. ALink has the same 0644 as
// Plain, so the link alone is what refuses it; OthersMayWrite is a plain file refused for its
// mode.
const UrlCase url_cases[] = {
    {"Plain", "https://bbs.example/\n", 0644, false, "https://bbs.example/"},
    {"GroupReadable", "https://bbs.example/\r\n", 0640, false, "https://bbs.example/"},
    {"Missing", nullptr, 0644, false, nullptr},
    {"OthersMayWrite", "https://evil.example/\n", 0666, false, nullptr},
    {"ALink", "https://evil.example/\n", 0644, true, nullptr},
    {"Empty", "\n", 0644, false, nullptr},
};

class WebUrlRead : public testing::TestWithParam<UrlCase> {};

TEST_P(WebUrlRead, OnlyAPlainFileOthersCannotWriteIsBelieved)
{
    const UrlCase& c = GetParam();
    rig::TempDir dir;
    if (c.text) {
        const std::string name = c.link ? "elsewhere" : "web.url";
        dir.write(name, c.text);
        // Set by chmod, which the umask does not touch, so 0666 really is 0666. For a link case
        // this is the target's mode.
        ASSERT_EQ(chmod(dir.path(name).c_str(), c.mode), 0);
        if (c.link) {
            ASSERT_EQ(symlink(dir.path(name).c_str(), dir.path("web.url").c_str()), 0);
        }
    }
    std::string url = "untouched", why;
    const bool got = host_web_url_read(dir.path(), url, why);
    EXPECT_EQ(got, c.url != nullptr) << why;
    if (c.url) EXPECT_EQ(url, c.url);
    else EXPECT_NE(why.find("web.url"), std::string::npos) << why;
}

INSTANTIATE_TEST_SUITE_P(WebLink, WebUrlRead, testing::ValuesIn(url_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WebUrlWrite, ReplacesTheFileWholeAndADoorReadsItBack)
{
    rig::TempDir dir;
    std::string why, url;
    ASSERT_TRUE(host_web_url_write(dir.path(), "http://old.example/", why)) << why;
    // A second write over the first must succeed, and the read below must give the new URL alone.
    ASSERT_TRUE(host_web_url_write(dir.path(), "https://bbs.example/", why)) << why;
    ASSERT_TRUE(host_web_url_read(dir.path(), url, why)) << why;
    EXPECT_EQ(url, "https://bbs.example/");
    struct stat st {};
    ASSERT_EQ(stat(dir.path("web.url").c_str(), &st), 0);
    // The folder's own group is this user's: the doors of that group read it.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

TEST(WebCodeFile, HoldsTheHashWithThisDoorsPidAndGoesBackOnRead)
{
    rig::TempDir dir;
    std::string code, why, line;
    // The code is 64 characters, and a second draw must differ from the first.
    ASSERT_TRUE(host_web_code_random(code));
    ASSERT_EQ(code.size(), 64u);
    std::string other;
    ASSERT_TRUE(host_web_code_random(other));
    EXPECT_NE(code, other);
    WebCode made;
    made.hash = host_sha256_hex(code, why);
    ASSERT_EQ(made.hash.size(), 64u) << why;
    // The node number picks the file: 7 is written to, and read from, node7.webcode.
    made.node = 7;
    made.start = 1000;
    made.expiry = 1600;
    // made.pid is not set here; the pid read back below is this process's, so the write puts it
    // in.
    ASSERT_TRUE(host_web_code_write(dir.path(), "", made, why)) << why;
    ASSERT_TRUE(host_web_code_read(dir.path(), 7, line, why)) << why;
    // The plain code must not appear anywhere in the line, only its hash.
    EXPECT_EQ(line.find(code), std::string::npos);
    WebCode back;
    ASSERT_TRUE(web_code_parse(line, back)) << line;
    EXPECT_EQ(back.hash, made.hash);
    EXPECT_EQ(back.pid, static_cast<int>(getpid()));
    EXPECT_EQ(back.expiry, 1600);
    struct stat st {};
    ASSERT_EQ(stat(dir.path("node7.webcode").c_str(), &st), 0);
    // Owner only, unlike web.url, which the group may read.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
}

// The standard's well-known example for "abc", so the hash is checked against a value from outside
// this program.
TEST(Sha256, KnownDigest)
{
    std::string why;
    EXPECT_EQ(host_sha256_hex("abc", why), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad") << why;
}

} // namespace
