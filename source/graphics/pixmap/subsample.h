// Reducing pixels by powers of two, as kx_subsample_pixmap does, into another pixmap.
#pragma once

#include "kelvo/pixmap.h"
#include "runtime/vector.h"

#include <cstdint>

namespace kx {

/// Averages `src` in blocks of 2^l2factor pixels a side, counted from its top left, into the rows of `dst` from
/// `dst_row` on. A block cut short by the right or bottom edge averages what it holds. `dst` has the layout of `src`
/// and room for the reduced rows.
void subsample_into(kx_context *ctx, const kx_pixmap &src, const kx_pixmap &dst, int dst_row, int l2factor);

/// Averages rows of one-bit samples, in which a 1 stands for 255, in blocks of 2^l2factor pixels a side (l2factor from
/// 1 to 16), straight from their packed bits: the bytes are those that expanding each bit to 0 or 255 and then
/// subsample_into would give. Rows hold the first pixel in the top bit.
class BitSubsampler {
public:
    BitSubsampler(kx_context *ctx, int width, int l2factor);

    /// Counts the set bits of one more row of the current blocks; bits past the width are left out.
    void add_row(const uint8_t *row);

    /// Writes one byte for each block of the rows added since the last call, and starts the next blocks.
    void write_row(uint8_t *out);

private:
    int width_;
    int l2factor_;
    int rows_ = 0;
    // Below eight pixels a side, each byte of a row keeps one count for each of its blocks in its own eight bits;
    // from eight on, there is one count for each block.
    Vector<uint64_t> counts_;
};

} // namespace kx
