// The Adler-32 checksum that ends a zlib stream (RFC 1950, 8.2), sixteen bytes at a time where SSE2 is there.
#pragma once

#include <algorithm>
#include <cstdint>
#include <span>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace kx {

/// The checksum of no bytes.
inline constexpr uint32_t adler32_start = 1;

namespace adler32_detail {

inline constexpr uint32_t modulus = 65521;

/// The most bytes after which neither sum can have passed 32 bits, though both began just below the modulus.
inline constexpr size_t most_per_reduction = 5552;

#if defined(__SSE2__)
/// Adds the whole sixteen-byte pieces of `bytes` to the sums, which must be reduced before and are reduced after.
/// A byte at position u of n adds itself to s1 and (n - u) times itself to s2, besides the n times s1 that it began
/// with.
inline size_t add_pieces(uint32_t &s1, uint32_t &s2, const uint8_t *bytes, size_t size)
{
    const size_t pieces = size / 16;
    const __m128i zero = _mm_setzero_si128();
    const __m128i first_weights = _mm_setr_epi16(16, 15, 14, 13, 12, 11, 10, 9);
    const __m128i last_weights = _mm_setr_epi16(8, 7, 6, 5, 4, 3, 2, 1);
    __m128i sums = zero;     // Of the pieces so far, in two 64-bit halves.
    __m128i earlier = zero;  // Of those sums as each piece began: sixteen times each goes to s2.
    __m128i weighted = zero; // Of each byte times its place from the end of its piece, in four 32-bit lanes.
    for (size_t piece = 0; piece < pieces; ++piece, bytes += 16) {
        const __m128i piece_bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes));
        earlier = _mm_add_epi64(earlier, sums);
        sums = _mm_add_epi64(sums, _mm_sad_epu8(piece_bytes, zero));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpacklo_epi8(piece_bytes, zero), first_weights));
        weighted = _mm_add_epi32(weighted, _mm_madd_epi16(_mm_unpackhi_epi8(piece_bytes, zero), last_weights));
    }
    alignas(16) uint64_t halves[2];
    alignas(16) uint64_t earlier_halves[2];
    alignas(16) uint32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i *>(halves), sums);
    _mm_store_si128(reinterpret_cast<__m128i *>(earlier_halves), earlier);
    _mm_store_si128(reinterpret_cast<__m128i *>(lanes), weighted);
    const uint64_t sum = halves[0] + halves[1];
    const uint64_t to_s2 = uint64_t{s2} + uint64_t{16} * pieces * s1 + 16 * (earlier_halves[0] + earlier_halves[1]) +
                           (uint64_t{lanes[0]} + lanes[1] + lanes[2] + lanes[3]);
    s1 = static_cast<uint32_t>((s1 + sum) % modulus);
    s2 = static_cast<uint32_t>(to_s2 % modulus);
    return pieces * 16;
}
#endif

} // namespace adler32_detail

/// Goes on with the checksum `adler` over `bytes`.
inline uint32_t update_adler32(uint32_t adler, std::span<const uint8_t> bytes)
{
    using namespace adler32_detail;
    uint32_t s1 = adler & 0xFFFF;
    uint32_t s2 = adler >> 16;
    while (!bytes.empty()) {
        const auto block = bytes.first(std::min(bytes.size(), most_per_reduction));
        size_t done = 0;
#if defined(__SSE2__)
        done = add_pieces(s1, s2, block.data(), block.size());
#endif
        for (const uint8_t byte : block.subspan(done)) {
            s1 += byte;
            s2 += s1;
        }
        s1 %= modulus;
        s2 %= modulus;
        bytes = bytes.subspan(block.size());
    }
    return s2 << 16 | s1;
}

} // namespace kx
