// A page's one-time link to the web gateway: what the door keeps of it in
// the run folder and what the gateway checks a login against.
//
// Principles of operation
// - The link is PUBLIC_URL#node=N&code=C: the fragment never reaches a
//   server, a log or a Referer; the page takes it out of the address at
//   once and sends it as its login.
// - The door's file holds SHA-256(C) alone, never C: one line
//   "HASH NODE PID START EXPIRY" (seconds since 1970, UTC).
// - A code is good for 10 minutes, for its node and for one login.
//
// Operations
//   web_code_link       the link of a public URL, node and code
//   web_code_line/parse the file's line to values and back
//   web_code_redacted   a text with the code in it shown as "…"
//   web_hex_text        bytes as lower-case hex digits (codes, hashes, tokens)
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

constexpr std::int64_t web_code_life_seconds = 10 * 60;

struct WebCode {
    std::string hash; // 64 hex digits
    int node = 0;
    int pid = 0;
    std::int64_t start = 0, expiry = 0;
};

std::string web_code_link(std::string_view url, int node, std::string_view code);
std::string web_code_line(const WebCode& code);
bool web_code_parse(std::string_view line, WebCode& code);
std::string web_code_redacted(std::string_view text, std::string_view code);
std::string web_hex_text(const unsigned char* bytes, std::size_t size);
