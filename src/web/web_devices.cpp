// The devices file's values, secrets made and compared.
#include "web/web_devices.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sstream>

#include "common/web_code.h"

namespace {

// 64 digits are the 32 bytes of a SHA-256. Upper case is refused, and the fixed length is what
// lets web_devices_login compare that many bytes of each parsed entry.
bool hex_ok(std::string_view text)
{
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

} // namespace

std::vector<WebDevice> web_devices_parse(std::string_view text)
{
    std::vector<WebDevice> out;
    std::istringstream in {std::string(text)};
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, name, hash, rest;
        // Exactly three words, as in "device phone" and then the hash; a line with fewer or more
        // is skipped and the rest of the file still loads.
        if (!(words >> kind >> name >> hash) || (words >> rest)) continue;
        if ((kind != "pair" && kind != "device") || !web_device_name_ok(name) || !hex_ok(hash)) continue;
        out.push_back(WebDevice {name, hash, kind == "device"});
    }
    return out;
}

std::string web_devices_text(const std::vector<WebDevice>& devices)
{
    std::string out;
    for (const WebDevice& d : devices) out += (d.paired ? "device " : "pair ") + d.name + " " + d.hash + "\n";
    return out;
}

// With no blanks or line breaks allowed, a name stays one word of its line in the devices file.
bool web_device_name_ok(std::string_view name)
{
    if (name.empty() || name.size() > 32) return false;
    for (char c : name) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '_' || c == '-';
        if (!ok) return false;
    }
    return true;
}

// 32 random bytes become 64 hex digits; on failure hex is left as it was.
bool web_random_hex(std::string& hex)
{
    unsigned char bytes[32];
    if (RAND_bytes(bytes, sizeof bytes) != 1) return false;
    hex = web_hex_text(bytes, sizeof bytes);
    OPENSSL_cleanse(bytes, sizeof bytes);
    return true;
}

// Returns an empty string when the digest fails.
std::string web_hash_hex(std::string_view secret)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    if (EVP_Digest(secret.data(), secret.size(), digest, &size, EVP_sha256(), nullptr) != 1) return "";
    return web_hex_text(digest, size);
}

std::string web_hash_prefix(std::string_view secret) { return web_hash_hex(secret).substr(0, 8); }

bool web_devices_add(std::vector<WebDevice>& devices, const std::string& name, std::string& secret, std::string& why)
{
    if (!web_device_name_ok(name)) {
        why = "a device's name is 1 to 32 letters, digits, '.', '_' or '-', not \"" + name + "\"";
        return false;
    }
    if (!web_random_hex(secret)) {
        why = "no randomness to be had (RAND_bytes failed)";
        return false;
    }
    (void)web_devices_revoke(devices, name);
    // Only the hash enters the list; the secret itself leaves through the out parameter. An entry
    // of the same name went just before, so adding a name again replaces its old secret.
    devices.push_back(WebDevice {name, web_hash_hex(secret), false});
    return true;
}

bool web_devices_revoke(std::vector<WebDevice>& devices, std::string_view name)
{
    const std::size_t before = devices.size();
    std::erase_if(devices, [&](const WebDevice& d) { return d.name == name; });
    return devices.size() != before;
}

// A pairing login matches only an entry still waiting, an ordinary one only a paired entry.
// Pairing swaps the stored hash for that of a new token, so the link's secret works once. Only the
// list in memory changes; keeping it is the caller's job.
LoginResult web_devices_login(std::vector<WebDevice>& devices, std::string_view secret, bool pairing,
                              std::string& name, std::string& new_token)
{
    const std::string hash = web_hash_hex(secret);
    // Catches the empty result of a failed digest, which would otherwise compare zero bytes and
    // match every entry.
    if (hash.size() != 64) return LoginResult::refused;
    // Every entry is compared, whatever matched before it.
    WebDevice* found = nullptr;
    for (WebDevice& d : devices) {
        // CRYPTO_memcmp takes the same time wherever the first difference lies.
        const bool same = CRYPTO_memcmp(d.hash.data(), hash.data(), hash.size()) == 0;
        if (same && d.paired != pairing) found = &d;
    }
    if (!found) return LoginResult::refused;
    name = found->name;
    if (!pairing) return LoginResult::device;
    // Drawn before the entry is touched, so a failure here leaves the pairing secret still usable.
    if (!web_random_hex(new_token)) return LoginResult::refused;
    found->hash = web_hash_hex(new_token);
    found->paired = true;
    return LoginResult::paired;
}
