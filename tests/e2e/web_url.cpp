// The gateway's URL in the run folder as the package's unit hands it to the
// doors: root writes web.url (corvchat --web-url) into the sticky folder of
// the console group, and the gateway, running as a user of its own in that
// group, finds a file it may not replace: it takes it when it names its own
// URL and warns when it names another. --web-url --remove takes it away.
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "rig/rig.h"
#include "web_rig.h"

namespace {

// The unit's users, by number alone (no names needed): the gateway's user
// and the console group it is a member of.
constexpr uid_t gateway_uid = 4242;
constexpr gid_t console_gid = 4300;
constexpr const char* setpriv = "/usr/bin/setpriv";

struct PackagedWebUrl : testing::Test {
    rig::TempDir top, state;
    std::string run = top.path("run");

    void SetUp() override
    {
        RIG_REQUIRE_PTY();
        if (geteuid() != 0) GTEST_SKIP() << "root runs the unit's web.url step and starts the gateway as another user";
        if (access(setpriv, X_OK) != 0) GTEST_SKIP() << "no " << setpriv << " to start the gateway as another user";
        // /run/corvchat as the package makes it; the gateway's state folder
        // as StateDirectory= does.
        ASSERT_EQ(mkdir(run.c_str(), 0700), 0);
        ASSERT_EQ(chown(run.c_str(), 0, console_gid), 0);
        ASSERT_EQ(chmod(run.c_str(), 01770), 0);
        ASSERT_EQ(chown(state.path().c_str(), gateway_uid, gateway_uid), 0);
        ASSERT_EQ(chmod(top.path().c_str(), 0755), 0);
    }

    // corvchat with args as root, as the unit's "+" steps run: its exit code.
    int as_root(const std::vector<std::string>& args)
    {
        rig::DoorOptions o = rig::door_in(top);
        o.terminal = false;
        o.args = args;
        rig::DoorProcess p(o);
        if (!p.started() || !p.wait_exit(rig::deadline_ms())) return -1;
        return p.exit_code();
    }

    // The gateway as the unit starts it: its user, the console group, --url.
    // Its log, once it serves.
    std::string gateway_log(const std::string& url)
    {
        web_test::Gateway gateway;
        gateway.run_as = {setpriv, "--reuid", std::to_string(gateway_uid), "--regid", std::to_string(gateway_uid),
                          "--groups", std::to_string(console_gid)};
        if (!gateway.start({{"XDG_STATE_HOME", state.path()}}, "127.0.0.1:0", {"--dir", run, "--url", url})) return "";
        return gateway.log();
    }

    std::string web_url() const { return rig::read_file(run + "/web.url"); }
};

TEST_F(PackagedWebUrl, RootWritesItTheGatewayTakesTheSameURLAndWarnsOfAnother)
{
    ASSERT_EQ(as_root({"--web-url", "https://bbs.example.org/", "--dir", run}), 0);
    EXPECT_EQ(web_url(), "https://bbs.example.org/\n");
    struct stat st {};
    ASSERT_EQ(stat((run + "/web.url").c_str(), &st), 0);
    // Root's, readable by the console group's doors alone.
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(st.st_gid, console_gid);
    EXPECT_EQ(st.st_mode & 07777, 0640u);

    const std::string same = gateway_log("https://bbs.example.org/");
    EXPECT_NE(same.find(run + "/web.url names this gateway's URL (its owner wrote it)"), std::string::npos) << same;
    EXPECT_EQ(same.find("no links in page alerts"), std::string::npos) << same;
    const std::string other = gateway_log("https://chat.example.net/");
    EXPECT_NE(other.find("warning: " + run + "/web.url names https://bbs.example.org/, not this gateway's "
                         "https://chat.example.net/"),
              std::string::npos)
        << other;
    // Neither gateway touched root's file.
    EXPECT_EQ(web_url(), "https://bbs.example.org/\n");
    ASSERT_EQ(stat((run + "/web.url").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, 0u);

    // The unit's stop.
    ASSERT_EQ(as_root({"--web-url", "--remove", "--dir", run}), 0);
    EXPECT_NE(lstat((run + "/web.url").c_str(), &st), 0);
    EXPECT_EQ(as_root({"--web-url", "--remove", "--dir", run}), 0) << "nothing to remove is no failure";
}

struct WebUrlUsage {
    const char* name;
    std::vector<std::string> args;
    const char* complaint;
};

const WebUrlUsage usage_cases[] = {
    {"NoUrl", {"--web-url"}, "--web-url needs PUBLIC_URL or --remove"},
    {"NotHttp", {"--web-url", "ftp://bbs.example.org/"}, "--web-url must be http(s)://HOST[:PORT]/, not ftp://"},
    {"AWordAfterTheUrl", {"--web-url", "https://bbs.example.org/", "--bogus"}, "--web-url needs PUBLIC_URL or"},
};

class WebUrlRefuses : public testing::TestWithParam<WebUrlUsage> {};

TEST_P(WebUrlRefuses, AUsageErrorWritesNothing)
{
    RIG_REQUIRE_PTY();
    const WebUrlUsage& c = GetParam();
    rig::TempDir dir;
    ASSERT_EQ(mkdir(dir.path("run").c_str(), 0700), 0);
    rig::DoorOptions o = rig::door_in(dir);
    o.terminal = false;
    o.args = c.args;
    o.args.insert(o.args.end(), {"--dir", dir.path("run")});
    rig::DoorProcess p(o);
    ASSERT_TRUE(p.started());
    ASSERT_TRUE(p.wait_exit(rig::deadline_ms()));
    EXPECT_EQ(p.exit_code(), 2);
    EXPECT_NE(p.stderr_text().find(c.complaint), std::string::npos) << p.stderr_text();
    EXPECT_FALSE(dir.exists("run/web.url"));
}

INSTANTIATE_TEST_SUITE_P(WebUrl, WebUrlRefuses, testing::ValuesIn(usage_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
