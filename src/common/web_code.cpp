/*
 * Turns a page's one-time code into its texts and back: the link, the one-line record, a text with
 * the code masked, and bytes as hex. The functions share no state, and web_code_parse takes a line
 * from web_code_line only if its values pass the checks.
 */
#include "common/web_code.h"

#include <sstream>

std::string web_code_link(std::string_view url, int node, std::string_view code)
{
    // A fragment the URL already had would make the link's unreadable.
    const std::string_view base = url.substr(0, url.find('#'));
    return std::string(base) + "#node=" + std::to_string(node) + "&code=" + std::string(code);
}

std::string web_code_line(const WebCode& code)
{
    return code.hash + " " + std::to_string(code.node) + " " + std::to_string(code.pid) + " " +
           std::to_string(code.start) + " " + std::to_string(code.expiry);
}

bool web_code_parse(std::string_view line, WebCode& code)
{
    std::istringstream in {std::string(line)};
    WebCode got;
    std::string rest;
    // The last read has to fail: a sixth word refuses the line, trailing blanks do not.
    if (!(in >> got.hash >> got.node >> got.pid >> got.start >> got.expiry) || in >> rest) return false;
    // Lower case only, as web_hex_text writes it.
    if (got.hash.size() != 64 || got.hash.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
    if (got.node < 1 || got.node > 65535 || got.pid < 1 || got.expiry < got.start) return false;
    // Assigned last, so a refused line leaves the caller's value untouched.
    code = got;
    return true;
}

std::string web_code_redacted(std::string_view text, std::string_view code)
{
    // An empty code would match at every position without advancing, and the loop would never end.
    if (code.empty()) return std::string(text);
    std::string out;
    for (std::size_t at = 0;;) {
        const std::size_t hit = text.find(code, at);
        out += text.substr(at, hit == std::string_view::npos ? std::string_view::npos : hit - at);
        if (hit == std::string_view::npos) return out;
        out += "\u2026";
        at = hit + code.size();
    }
}

std::string web_hex_text(const unsigned char* bytes, std::size_t size)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // High half first: 0xA5 becomes "a5".
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}
