// Sixteen bytes at a time for painting and compositing: the vector types, and the widening of bytes to 16-bit lanes
// and back.
#pragma once

#include <cstdint>

namespace kx {

using ByteLanes [[gnu::vector_size(16)]] = uint8_t;
using WordLanes [[gnu::vector_size(16)]] = uint16_t;
using PixelLanes [[gnu::vector_size(16)]] = uint32_t;
using LongLanes [[gnu::vector_size(16)]] = uint64_t;

/// The first eight bytes, each in a word.
inline WordLanes low_words(ByteLanes bytes)
{
    return reinterpret_cast<WordLanes>(
        __builtin_shufflevector(bytes, ByteLanes{}, 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23));
}

/// The last eight bytes, each in a word.
inline WordLanes high_words(ByteLanes bytes)
{
    return reinterpret_cast<WordLanes>(
        __builtin_shufflevector(bytes, ByteLanes{}, 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31));
}

/// The low bytes of the words, each of which is at most 255.
inline ByteLanes narrow(WordLanes low, WordLanes high)
{
    return __builtin_shufflevector(reinterpret_cast<ByteLanes>(low), reinterpret_cast<ByteLanes>(high), 0, 2, 4, 6, 8,
                                   10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30);
}

} // namespace kx
