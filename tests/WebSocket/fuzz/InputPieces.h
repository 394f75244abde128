#pragma once

#include <QByteArrayView>

#include <algorithm>
#include <cstdint>

namespace pinlet::fuzz {

// Calls `piece` with consecutive slices of `input`: the whole input when `seed` is 0, else
// slices of 1 to `maxPiece` bytes in a pseudo-random order the seed fixes, so that one fuzz input
// also says how the network split it. Stops early when `piece` returns false.
template <typename Piece>
void forEachPiece(QByteArrayView input, std::uint8_t seed, qsizetype maxPiece, Piece piece) {
    std::uint32_t state = seed;
    for (qsizetype at = 0; at < input.size();) {
        qsizetype step = input.size() - at;
        if (seed != 0) {
            state = state * 1103515245u + 12345u;
            step = std::min<qsizetype>(step, 1 + qsizetype(state >> 16) % maxPiece);
        }
        const bool goOn = piece(input.sliced(at, step), at + step);
        at += step;
        if (!goOn)
            return;
    }
}

} // namespace pinlet::fuzz
