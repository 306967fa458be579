/*
 * Converts output to the caller's character set just before it enters the serial layer. A run goes
 * out unchanged unless door.charset is utf8; then it is rebuilt in a stack buffer and leaves in
 * one or more sends, in order. Carrier, receive and purge calls go straight through.
 */
#include "door/line.h"

#include "comm/comm.h"
#include "host/cp437.h"

bool line_carrier() { return comm_carrier(); }

std::uint8_t line_receive()
{
    std::uint8_t c = 0;
    comm_receive_char(c);
    return c;
}

namespace {

void send_raw(std::string_view bytes)
{
    comm_send_run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// The run as UTF-8, handed on in pieces of a buffer's size: three bytes at
// most per CP437 byte.
void send_as_utf8(std::string_view bytes)
{
    char out[3 * 256];
    std::size_t used = 0;
    for (char ch : bytes) {
        const auto c = static_cast<std::uint8_t>(ch);
        if (c < 0x80) {
            out[used++] = ch;
        } else {
            const std::string_view glyph = cp437_utf8(c);
            for (char g : glyph) out[used++] = g;
        }
        // Checked after each character so that the next glyph's three bytes still fit: at 765 of
        // 768 bytes the loop goes on, at 766 it sends first.
        if (used > sizeof out - 3) {
            send_raw({out, used});
            used = 0;
        }
    }
    if (used > 0) send_raw({out, used});
}

} // namespace

void line_send_glyph(std::uint8_t c) { send_raw(cp437_utf8(c)); }

void line_send_run(std::string_view bytes)
{
    if (door.charset == Charset::utf8)
        send_as_utf8(bytes);
    else
        comm_send_run(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void line_purge_output() { comm_purge_output(); }
