// The shared log append: where appending starts, errors, and many writers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "host/append_file.h"

namespace {

class AppendFile : public ::testing::Test {
protected:
    std::string dir;
    std::string path;
    void SetUp() override
    {
        char tmpl[] = "/tmp/corv-append-XXXXXX";
        dir = mkdtemp(tmpl);
        path = dir + "/page.log";
    }
    void TearDown() override
    {
        chmod(dir.c_str(), 0755);
        std::string cmd = "rm -rf " + dir;
        [[maybe_unused]] int rc = std::system(cmd.c_str());
    }
    std::string contents() const
    {
        std::ifstream in(path, std::ios::binary);
        std::stringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    void put(const std::string& bytes) const { std::ofstream(path, std::ios::binary) << bytes; }
};

TEST_F(AppendFile, CreatesThenAppends)
{
    EXPECT_EQ(host_append_locked(path.c_str(), "one\r\n"), 0);
    EXPECT_EQ(host_append_locked(path.c_str(), "two\r\n"), 0);
    EXPECT_EQ(contents(), "one\r\ntwo\r\n");
}

TEST_F(AppendFile, StartsAtTheFirstCtrlZOfTheLast128Bytes)
{
    const struct { std::string before, after; } cases[] = {
        {"old\r\n\x1a", "old\r\nnew\r\n"},
        {"old\r\n\x1a\x1a\x1a junk after", "old\r\nnew\r\n"},
        {std::string(200, 'a') + "\x1a", std::string(200, 'a') + "new\r\n"},
        // A Ctrl-Z further back than 128 bytes is text like any other.
        {"\x1a" + std::string(200, 'b'), "\x1a" + std::string(200, 'b') + "new\r\n"},
    };
    for (const auto& c : cases) {
        put(c.before);
        EXPECT_EQ(host_append_locked(path.c_str(), "new\r\n"), 0);
        EXPECT_EQ(contents(), c.after);
    }
}

TEST_F(AppendFile, ReportsTheErrorNumber)
{
    if (geteuid() == 0) {
        // root writes anywhere; a directory in the file's place still fails.
        mkdir(path.c_str(), 0755);
        EXPECT_EQ(host_append_locked(path.c_str(), "x\r\n"), EISDIR);
        return;
    }
    chmod(dir.c_str(), 0555);
    EXPECT_EQ(host_append_locked(path.c_str(), "x\r\n"), EACCES);
}

TEST_F(AppendFile, FiftyWritersLeaveFiftyWholeLines)
{
    constexpr int writers = 50;
    std::vector<pid_t> pids;
    for (int i = 0; i < writers; ++i) {
        pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            std::string line = "node " + std::to_string(i) + " " + std::string(200, char('a' + i % 26)) + "\r\n";
            _exit(host_append_locked(path.c_str(), line) == 0 ? 0 : 1);
        }
        pids.push_back(pid);
    }
    for (pid_t pid : pids) {
        int status = 0;
        waitpid(pid, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    std::string all = contents();
    std::vector<bool> seen(writers, false);
    std::size_t pos = 0;
    int lines = 0;
    while (pos < all.size()) {
        std::size_t end = all.find("\r\n", pos);
        ASSERT_NE(end, std::string::npos);
        std::string line = all.substr(pos, end - pos);
        int node = -1;
        ASSERT_EQ(std::sscanf(line.c_str(), "node %d", &node), 1) << line;
        ASSERT_TRUE(node >= 0 && node < writers);
        std::string expected = "node " + std::to_string(node) + " " + std::string(200, char('a' + node % 26));
        EXPECT_EQ(line, expected);
        seen[static_cast<std::size_t>(node)] = true;
        ++lines;
        pos = end + 2;
    }
    EXPECT_EQ(lines, writers);
    for (bool s : seen) EXPECT_TRUE(s);
}

} // namespace
