// The devices that may log in to the gateway, as the devices file keeps
// them: for each a name and the SHA-256 of its secret, never the secret.
//
// Principles of operation
// - `corvchat --web-token add NAME` makes a pairing secret (256 random
//   bits): a line "pair NAME HASH". The first login with it replaces that
//   line by "device NAME HASH" of a new device token the browser keeps;
//   the pairing secret is then spent.
// - A presented secret is hashed and compared with every stored hash in
//   constant time (CRYPTO_memcmp), all of them, so that neither the time
//   nor the order tells what matched.
// - Texts in, texts out: the gateway and the token commands read and write
//   the file through host/secret_file.
//
// Operations
//   web_devices_parse/text     the file's lines to values and back
//   web_random_hex             a 256-bit secret as 64 hex digits (RAND_bytes)
//   web_hash_hex               a secret's SHA-256 as hex
//   web_hash_prefix            what a log may say of a secret
//   web_devices_add/revoke     the token commands
//   web_devices_login          a device token's device, or a pairing spent
#pragma once

#include <string>
#include <string_view>
#include <vector>

struct WebDevice {
    std::string name;
    std::string hash; // 64 hex digits
    bool paired = false; // false: a pairing secret not used yet
    bool operator==(const WebDevice&) const = default;
};

// Lines that do not read are left out (a hand-edited file).
std::vector<WebDevice> web_devices_parse(std::string_view text);
std::string web_devices_text(const std::vector<WebDevice>& devices);

// A name a sysop types: 1-32 of letters, digits, '.', '_' and '-'.
bool web_device_name_ok(std::string_view name);

// False when the randomness source fails.
bool web_random_hex(std::string& hex);
std::string web_hash_hex(std::string_view secret);
// The first 8 hex digits of the secret's hash: enough to tell attempts
// apart in a log, nothing that helps to guess it.
std::string web_hash_prefix(std::string_view secret);

// Adds a pairing for name (replacing one of the same name, paired or not);
// secret is the new pairing secret. False with why.
bool web_devices_add(std::vector<WebDevice>& devices, const std::string& name, std::string& secret, std::string& why);
bool web_devices_revoke(std::vector<WebDevice>& devices, std::string_view name);

enum class LoginResult { refused, device, paired };
// secret as the browser sent it. A device token gives its device; a pairing
// secret turns its entry into a device with the new token (set in
// new_token; the devices must then be saved before the browser is told).
LoginResult web_devices_login(std::vector<WebDevice>& devices, std::string_view secret, bool pairing,
                              std::string& name, std::string& new_token);
