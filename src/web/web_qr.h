// A QR code drawn in a terminal: two rows of modules a line, in the block
// characters, dark on light with the quiet zone, so a phone's camera reads
// it off any terminal that shows UTF-8.
#pragma once

#include <string>
#include <string_view>

// "" when the text does not fit a QR code.
std::string web_qr_text(std::string_view text);
