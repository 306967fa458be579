// The pairing link's QR code, by libqrencode.
#include "web/web_qr.h"

#include <qrencode.h>

std::string web_qr_text(std::string_view text)
{
    const std::string data(text);
    QRcode* code = QRcode_encodeString(data.c_str(), 0, QR_ECLEVEL_M, QR_MODE_8, 1);
    if (!code) return "";
    const int size = code->width;
    constexpr int quiet = 2;
    auto dark = [&](int x, int y) {
        if (x < 0 || y < 0 || x >= size || y >= size) return false;
        return (code->data[y * size + x] & 1) != 0;
    };
    std::string out;
    // Light is drawn, dark is left blank: a dark terminal then shows the
    // code the way a camera expects it (dark modules on a light ground).
    for (int y = -quiet; y < size + quiet; y += 2) {
        for (int x = -quiet; x < size + quiet; ++x) {
            const bool top = !dark(x, y), bottom = !dark(x, y + 1);
            out += top && bottom ? "\u2588" : top ? "\u2580" : bottom ? "\u2584" : " ";
        }
        out += '\n';
    }
    QRcode_free(code);
    return out;
}
