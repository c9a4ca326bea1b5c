// Cuts a fuzz input's stream into reads the way the stream targets do: the
// read sizes come from the stream's own bytes taken in turn, each
// (b % (spread + 1)) + 1; spread 0 is one read of everything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Calls `read` with each piece, in a buffer of exactly its size (so a read
// past it is seen), until the stream is used up or `read` returns false.
template <typename Read>
void ForEachPiece(const std::uint8_t* stream, std::size_t size, unsigned spread, Read&& read)
{
    std::size_t at = 0, k = 0;
    while (at < size) {
        std::size_t n = spread == 0 ? size : stream[k++ % size] % (spread + 1) + 1;
        if (n > size - at)
            n = size - at;
        const std::vector<std::uint8_t> piece(stream + at, stream + at + n);
        if (!read(piece.data(), piece.size()))
            return;
        at += n;
    }
}
