// SHA-256 from the system's OpenSSL, loaded only when a door first needs a
// hash (a page whose alert carries a one-time link): linked in, libcrypto
// would sit in every door's memory, over a megabyte of it, for one hash per
// page at most.
#pragma once

#include <string>
#include <string_view>

// The digest as 64 lower-case hex digits, or empty with why set when the
// library cannot be loaded.
std::string host_sha256_hex(std::string_view bytes, std::string& why);
