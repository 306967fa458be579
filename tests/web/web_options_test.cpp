// The gateway's options, where it may listen, and the origin it accepts.
#include <gtest/gtest.h>

#include "web/web_options.h"

namespace {

// Runs tables of command lines and forwarded headers through the gateway's option and address
// functions, and checks the policy header once. An option row goes through parsing, the bind
// decision and then the reduction of the public URL to an origin; a row that must not parse ends
// after the first step. Every test builds its own options and origin, so rows do not depend on
// each other or on their order.
struct OptionCase {
    const char* name;
    std::vector<std::string> args;
    bool parses;
    bool bind_allowed;
    std::string origin; // of the public URL, when it parses
};

const OptionCase option_cases[] = {
    {"Default", {}, true, true, "http://127.0.0.1:8023"},
    {"LoopbackPort", {"127.0.0.1:9000"}, true, true, "http://127.0.0.1:9000"},
    {"AnyFreePort", {"127.0.0.1:0"}, true, true, "http://127.0.0.1:0"},
    {"OtherLoopback", {"127.1.2.3:9000"}, true, true, "http://127.1.2.3:9000"},
    {"V6Loopback", {"[::1]:9000"}, true, true, "http://[::1]:9000"},
    {"AllAddressesRefused", {"0.0.0.0:8023"}, true, false, "http://0.0.0.0:8023"},
    {"LanAddressRefused", {"192.168.1.5:8023"}, true, false, "http://192.168.1.5:8023"},
    {"LookalikeLoopbackRefused", {"127.0.0.1.example:8023"}, true, false, "http://127.0.0.1.example:8023"},
    {"InsecureHttpAllowsIt", {"0.0.0.0:8023", "--insecure-http"}, true, true, "http://0.0.0.0:8023"},
    {"OwnTlsAnyAddress", {"0.0.0.0:8443", "--cert", "c.pem", "--key", "k.pem"}, true, true, "https://0.0.0.0:8443"},
    {"CertWithoutKey", {"0.0.0.0:8443", "--cert", "c.pem"}, false, false, ""},
    {"KeyWithoutCert", {"--key", "k.pem"}, false, false, ""},
    {"PublicUrl", {"--url", "https://Chat.Example.org/corv/"}, true, true, "https://chat.example.org"},
    {"PublicUrlPort", {"--url", "https://chat.example.org:8443"}, true, true, "https://chat.example.org:8443"},
    {"UrlWithoutScheme", {"--url", "chat.example.org"}, false, false, ""},
    {"UrlWithUserinfo", {"--url", "https://me@chat.example.org/"}, false, false, ""},
    {"UrlWithQuery", {"--url", "https://chat.example.org?x"}, false, false, ""},
    {"NoPort", {"127.0.0.1"}, false, false, ""},
    {"PortTooBig", {"127.0.0.1:65536"}, false, false, ""},
    {"TwoAddresses", {"127.0.0.1:1", "127.0.0.1:2"}, false, false, ""},
    {"UnknownOption", {"--cors"}, false, false, ""},
    {"DirWithoutValue", {"--dir"}, false, false, ""},
};

class GatewayOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(GatewayOptions, ParseAndDecideWhereItListens)
{
    const OptionCase& c = GetParam();
    WebOptions o;
    std::string why;
    // An unexpected result must end the row here, because the steps below read o, which only a
    // successful parse fills in.
    ASSERT_EQ(web_parse_options(c.args, o, why), c.parses) << why;
    if (!c.parses) {
        EXPECT_FALSE(why.empty());
        return;
    }
    // Cleared so that the check after the call sees only what web_bind_allowed wrote: a reason
    // when it refuses, nothing when it allows.
    why.clear();
    EXPECT_EQ(web_bind_allowed(o, why), c.bind_allowed);
    EXPECT_EQ(why.empty(), c.bind_allowed);
    PublicOrigin origin;
    ASSERT_TRUE(web_public_origin(web_public_url(o), origin));
    EXPECT_EQ(origin.origin, c.origin);
}

INSTANTIATE_TEST_SUITE_P(Web, GatewayOptions, testing::ValuesIn(option_cases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(GatewayHeaders, ThePolicyNamesTheSecureSocketOfThePublicHost)
{
    PublicOrigin origin;
    ASSERT_TRUE(web_public_origin("https://chat.example.org/", origin));
    EXPECT_EQ(web_csp(origin), "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                               "connect-src 'self' wss://chat.example.org; base-uri 'none'; form-action 'none'; "
                               "frame-ancestors 'none'");
}

struct ForwardCase {
    const char* name;
    const char* peer;
    const char* header;
    const char* address;
};

// With several entries the last one counts, as a proxy appends the address it saw while earlier
// entries may come from the client. A trailing comma leaves that last entry empty, and the result
// is then the peer, not the entry before the comma.
const ForwardCase forward_cases[] = {
    {"NoHeader", "127.0.0.1", "", "127.0.0.1"},
    {"FromTheProxy", "127.0.0.1", "203.0.113.7", "203.0.113.7"},
    {"FromTheProxyOverV6", "::1", "2001:db8::1", "2001:db8::1"},
    {"TheProxysOwnEntryCounts", "127.0.0.1", "10.9.9.9, 203.0.113.7", "203.0.113.7"},
    {"FromAnotherPeerIgnored", "198.51.100.2", "203.0.113.7", "198.51.100.2"},
    {"NotAnAddressIgnored", "127.0.0.1", "evil\nlog line", "127.0.0.1"},
    {"EmptyLastIgnored", "127.0.0.1", "203.0.113.7,", "127.0.0.1"},
};

class ForwardedFor : public testing::TestWithParam<ForwardCase> {};

TEST_P(ForwardedFor, IsBelievedOnlyFromLoopback)
{
    const ForwardCase& c = GetParam();
    EXPECT_EQ(web_client_address(c.peer, c.header), c.address);
}

INSTANTIATE_TEST_SUITE_P(Web, ForwardedFor, testing::ValuesIn(forward_cases),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
