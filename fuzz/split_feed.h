// Feeding a decoder the same bytes in pieces of 1 to 8 bytes, their sizes
// drawn from the input's first byte, so that a target can hold the result
// against one feed of them all.
#pragma once

#include <cstddef>
#include <cstdint>

template <typename Feed>
void feed_in_pieces(std::uint8_t pattern, const std::uint8_t* data, std::size_t size, Feed feed)
{
    int bit = 0;
    for (std::size_t at = 0; at < size;) {
        std::size_t piece = 1 + ((pattern >> bit) & 0x7);
        bit = (bit + 3) % 8;
        if (piece > size - at) piece = size - at;
        feed(data + at, piece);
        at += piece;
    }
}
