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

    /// Counts the set bits of one more row of the current blocks, of which there are at most 2^l2factor; bits past the
    /// width are left out.
    void add_row(const uint8_t *row);

    /// Writes one byte for each block of the rows added since the last call, and starts the next blocks.
    void write_row(uint8_t *out);

private:
    int width_;
    int l2factor_;
    int rows_ = 0;
    Vector<uint8_t> padded_; // A row in whole words.
    // Up to eight pixels a side, a word of counts for each block's place in a byte and each eight bytes of a row, one
    // count a byte; up to 64, a word for each eight bytes, one count a block in lanes of as many bits as it is wide;
    // beyond, one count for each block.
    Vector<uint64_t> counts_;
};

} // namespace kx
