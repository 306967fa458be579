// SHA-256 (FIPS 180-4) as plain code: a page's one-time code is kept in the
// run folder as its hash alone, and a door that hashed it with a crypto
// library would load that library (over a megabyte resident, most of it
// relocated and private) into every door for one hash per page.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

using Sha256Digest = std::array<std::uint8_t, 32>;

Sha256Digest sha256(std::string_view bytes);
// The digest as 64 lower-case hex digits.
std::string sha256_hex(std::string_view bytes);
