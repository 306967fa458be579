// Devices: a pairing secret spent once for a device token, tokens revoked,
// the file kept as hashes and refused when others could change it.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "host/sha256.h"
#include "host/secret_file.h"
#include "rig/temp_dir.h"
#include "web/web_devices.h"
#include "web/web_limits.h"

namespace {

TEST(WebDevices, APairingSecretIsSpentOnceForATokenThatLogsInUntilRevoked)
{
    std::vector<WebDevice> devices;
    std::string secret, why, name, token, unused;
    ASSERT_TRUE(web_devices_add(devices, "phone", secret, why)) << why;
    ASSERT_EQ(secret.size(), 64u);
    // Only the hash is kept.
    const std::string text = web_devices_text(devices);
    EXPECT_EQ(text.find(secret), std::string::npos);
    EXPECT_EQ(text, "pair phone " + web_hash_hex(secret) + "\n");

    // A pairing secret is no device token, nor the other way round.
    EXPECT_EQ(web_devices_login(devices, secret, false, name, unused), LoginResult::refused);
    ASSERT_EQ(web_devices_login(devices, secret, true, name, token), LoginResult::paired);
    EXPECT_EQ(name, "phone");
    EXPECT_NE(token, secret);
    EXPECT_EQ(web_devices_login(devices, secret, true, name, unused), LoginResult::refused) << "spent twice";
    EXPECT_EQ(web_devices_login(devices, token, true, name, unused), LoginResult::refused);

    // What was saved reads back the same and still logs in.
    std::vector<WebDevice> again = web_devices_parse(web_devices_text(devices));
    EXPECT_EQ(again, devices);
    name.clear();
    EXPECT_EQ(web_devices_login(again, token, false, name, unused), LoginResult::device);
    EXPECT_EQ(name, "phone");
    std::string wrong = token;
    wrong[63] = wrong[63] == '0' ? '1' : '0';
    EXPECT_EQ(web_devices_login(again, wrong, false, name, unused), LoginResult::refused);

    EXPECT_TRUE(web_devices_revoke(again, "phone"));
    EXPECT_EQ(web_devices_login(again, token, false, name, unused), LoginResult::refused);
    EXPECT_FALSE(web_devices_revoke(again, "phone"));
}

TEST(WebDevices, SecretsAreRandomAndNamesArePlain)
{
    std::vector<WebDevice> devices;
    std::string a, b, why;
    ASSERT_TRUE(web_devices_add(devices, "one", a, why));
    ASSERT_TRUE(web_devices_add(devices, "two", b, why));
    EXPECT_NE(a, b);
    EXPECT_EQ(devices.size(), 2u);
    // Adding a name again replaces it: the old secret no longer pairs.
    std::string c, name, token;
    ASSERT_TRUE(web_devices_add(devices, "one", c, why));
    EXPECT_EQ(devices.size(), 2u);
    EXPECT_EQ(web_devices_login(devices, a, true, name, token), LoginResult::refused);
    for (const char* bad : {"", "my phone", "a/b", "x\n", "123456789012345678901234567890123"})
        EXPECT_FALSE(web_devices_add(devices, bad, c, why)) << bad;
    EXPECT_EQ(web_hash_prefix(a).size(), 8u);
    EXPECT_EQ(web_hash_prefix(a), web_hash_hex(a).substr(0, 8));
}

TEST(WebDevices, LinesThatDoNotReadAreLeftOut)
{
    const std::string h(64, 'b');
    const auto devices = web_devices_parse("device ok " + h + "\n" + "device short " + h.substr(1) + "\n" +
                                           "key k " + h + "\n" + "pair p " + h + " extra\n" + "pair waiting " + h + "\n");
    ASSERT_EQ(devices.size(), 2u);
    EXPECT_EQ(devices[0], (WebDevice {"ok", h, true}));
    EXPECT_EQ(devices[1], (WebDevice {"waiting", h, false}));
}

TEST(SecretFile, WrittenForItsOwnerAloneAndRefusedWhenOthersCouldChangeIt)
{
    rig::TempDir dir;
    const std::string path = dir.path("state/corvchat/web-devices");
    std::string text, why;
    ASSERT_TRUE(host_secret_file_read(path, text, why)) << "a missing file is no devices: " << why;
    EXPECT_EQ(text, "");
    ASSERT_TRUE(host_secret_file_write(path, "device a " + std::string(64, 'c') + "\n", why)) << why;
    struct stat st {};
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(dir.path("state/corvchat").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_TRUE(host_secret_file_read(path, text, why)) << why;
    EXPECT_EQ(text.substr(0, 9), "device a ");

    ASSERT_EQ(chmod(path.c_str(), 0620), 0);
    EXPECT_FALSE(host_secret_file_read(path, text, why));
    EXPECT_NE(why.find("written by others"), std::string::npos) << why;
    EXPECT_EQ(text, "");
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);

    const std::string link = dir.path("state/corvchat/linked");
    ASSERT_EQ(symlink(path.c_str(), link.c_str()), 0);
    why.clear();
    EXPECT_FALSE(host_secret_file_read(link, text, why));
    EXPECT_NE(why.find("symbolic link"), std::string::npos) << why;
}

TEST(LoginLimits, FiveFailuresAMinuteThenRefusalsThatWaitLongerEachTime)
{
    LoginLimits limits;
    int delay = -1;
    std::int64_t t = 1000000;
    for (int i = 0; i < web_login_fails_per_minute; ++i) {
        ASSERT_TRUE(web_login_allowed(limits, "10.0.0.1", t, delay)) << "attempt " << i;
        EXPECT_EQ(delay, 0);
        web_login_failed(limits, "10.0.0.1", t);
        t += 1000;
    }
    ASSERT_FALSE(web_login_allowed(limits, "10.0.0.1", t, delay));
    const int first = delay;
    EXPECT_GT(first, 0);
    ASSERT_FALSE(web_login_allowed(limits, "10.0.0.1", t + 10, delay));
    EXPECT_GT(delay, first);
    // Another address is not held up by this one.
    EXPECT_TRUE(web_login_allowed(limits, "10.0.0.2", t, delay));
    EXPECT_EQ(delay, 0);
    // A minute after the failures the address may try again.
    EXPECT_TRUE(web_login_allowed(limits, "10.0.0.1", t + 61000, delay));
    // A good login forgets the count.
    web_login_failed(limits, "10.0.0.3", t);
    web_login_succeeded(limits, "10.0.0.3");
    for (int i = 0; i < web_login_fails_per_minute - 1; ++i) web_login_failed(limits, "10.0.0.3", t);
    EXPECT_TRUE(web_login_allowed(limits, "10.0.0.3", t, delay));
}

// The door hashes a page's code through the libcrypto it loads when needed,
// and the gateway checks a login through the one it links: they must agree
// for every length, across the padding's one-block and two-block cases.
TEST(WebDevices, TheDoorsCodeHashIsTheGatewaysHash)
{
    std::string text, why;
    for (int n = 0; n <= 200; ++n) {
        EXPECT_EQ(host_sha256_hex(text, why), web_hash_hex(text)) << n << " bytes " << why;
        text += static_cast<char>('0' + n % 75);
    }
}

} // namespace
