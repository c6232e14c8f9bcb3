// Searching and painting the rows of a fax image: (width + 7) / 8 bytes, the first pixel in the top bit, 1 for black.
#pragma once

#include "support/bytes.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace kx::fax {

/// The first pixel of the colour at or after x (which is not negative), or width when there is none.
inline int find_colour(const uint8_t *row, int width, int x, bool black)
{
    if (x >= width)
        return width;
    const uint64_t other_colour = black ? 0 : ~uint64_t{0};
    const uint8_t *const end = row + (width - 1) / 8 + 1;
    const uint8_t *at = row + x / 8;
    const auto found = [&](int bit) { return std::min(width, static_cast<int>(at - row) * 8 + bit); };

    if (const auto hits = static_cast<uint8_t>((*at ^ other_colour) & (0xFF >> x % 8)))
        return found(std::countl_zero(hits));
    // Eight bytes at a time, the first pixel in the top bit, so that the first change is found in the word at once.
    for (++at; end - at >= 8; at += 8) {
        if (const uint64_t hits = load_be<uint64_t>(at) ^ other_colour)
            return found(std::countl_zero(hits));
    }
    for (; at != end; ++at) {
        if (const auto hits = static_cast<uint8_t>(*at ^ other_colour))
            return found(std::countl_zero(hits));
    }
    return width;
}

/// b1 of T.4, 4.2.1.3.1: where the reference row first changes, to the right of a0, from the current colour to the
/// other. a0 is -1 at the start of a row.
inline int find_b1(const uint8_t *reference, int width, int a0, bool black)
{
    const int same = a0 < 0 && !black ? 0 : find_colour(reference, width, std::max(a0, 0), black);
    return find_colour(reference, width, same, !black);
}

/// b2: the next change after b1.
inline int find_b2(const uint8_t *reference, int width, int b1, bool black)
{
    return find_colour(reference, width, b1, black);
}

/// Paints the pixels from `from` (which is not negative) up to, but not including, `to`.
inline void paint_black(uint8_t *row, int from, int to)
{
    if (to <= from)
        return;
    const int first = from / 8, last = (to - 1) / 8;
    const auto head = static_cast<uint8_t>(0xFF >> from % 8);
    const auto tail = static_cast<uint8_t>(0xFF80 >> (to - 1) % 8);
    if (first == last) {
        row[first] |= head & tail;
        return;
    }
    row[first] |= head;
    std::memset(row + first + 1, 0xFF, last - first - 1);
    row[last] |= tail;
}

/// The bytes past its end that a row needs for paint_black_padded, which leaves them as they were.
inline constexpr size_t row_padding = 8;

/// paint_black for a row with row_padding bytes of room past its end: a run that ends within a word of its first byte
/// is painted in one go.
inline void paint_black_padded(uint8_t *row, int from, int to)
{
    if (to <= from)
        return;
    uint8_t *const at = row + from / 8;
    if (const int end = to - from / 8 * 8; end <= 64) {
        constexpr uint64_t ones = ~uint64_t{0};
        const uint64_t bits = ones >> from % 8 & ~(ones >> (end - 1) >> 1);
        store_be<uint64_t>(at, load_be<uint64_t>(at) | bits);
        return;
    }
    paint_black(row, from, to);
}

} // namespace kx::fax
