// Reducing a pixmap by a power of two.

#include <algorithm>
#include <array>
#include <bit>
#include <span>

#include "graphics/pixmap/rows.h"
#include "graphics/pixmap/subsample.h"
#include "kelvo/pixmap.h"
#include "runtime/vector.h"

namespace {

// The sums of a block's columns must fit 32 bits.
constexpr int max_l2factor = 24;

/// Adds up `rows` rows, sample by sample.
void sum_columns(std::span<uint32_t> sums, const kx_pixmap &pix, int top, int rows)
{
    std::copy_n(kx::row_of(pix, top), sums.size(), sums.begin());
    for (int y = top + 1; y < top + rows; ++y) {
        const uint8_t *row = kx::row_of(pix, y);
        for (size_t i = 0; i < sums.size(); ++i)
            sums[i] += row[i];
    }
}

/// Writes one pixel for each of `blocks` groups of `width` summed columns. Returns the end of what it wrote.
template <typename Divide>
uint8_t *average_blocks(uint8_t *out, const uint32_t *sums, int blocks, int width, size_t n, Divide divide)
{
    for (; blocks > 0; --blocks, sums += width * n) {
        for (size_t k = 0; k < n; ++k) {
            uint64_t total = 0;
            for (int x = 0; x < width; ++x)
                total += sums[x * n + k];
            *out++ = static_cast<uint8_t>(divide(total));
        }
    }
    return out;
}

void average_row(uint8_t *out, const uint32_t *sums, const kx_pixmap &pix, int rows, int l2factor)
{
    const int side = 1 << l2factor;
    const int blocks = pix.w >> l2factor;
    const int rest = pix.w % side;
    const auto divide_by = [rows](uint64_t width) { return [=](uint64_t total) { return total / (width * rows); }; };

    if (rows != side)
        out = average_blocks(out, sums, blocks, side, pix.n, divide_by(side));
    else if (side == 2)
        out = average_blocks(out, sums, blocks, 2, pix.n, [](uint64_t total) { return total >> 2; });
    else
        out = average_blocks(out, sums, blocks, side, pix.n, [=](uint64_t total) { return total >> (2 * l2factor); });
    if (rest > 0)
        average_blocks(out, sums + static_cast<size_t>(pix.w - rest) * pix.n, 1, rest, pix.n, divide_by(rest));
}

/// Averages the blocks of `pix`, starting at its top left, into the rows that out_row(y) gives.
template <typename OutRow>
void average_blocks_of(kx_context *ctx, const kx_pixmap &pix, int l2factor, OutRow out_row)
{
    const int w = kx::reduced_extent(pix.w, l2factor);
    const int h = kx::reduced_extent(pix.h, l2factor);
    kx::Vector<uint32_t> sums{ctx};
    sums.resize_for_overwrite(kx::row_bytes(pix));
    for (int y = 0; w > 0 && y < h; ++y) {
        const int top = y << l2factor;
        const int rows = std::min(1 << l2factor, pix.h - top);
        sum_columns(sums, pix, top, rows);
        average_row(out_row(y), sums.data(), pix, rows, l2factor);
    }
}

/// For blocks of 2^l2factor (1 or 2) pixels across, the set bits of each block of a byte, each count in its own eight
/// bits, the first block lowest.
template <int l2factor>
constexpr auto block_counts = [] {
    constexpr int side = 1 << l2factor;
    std::array<uint32_t, 256> table{};
    for (unsigned byte = 0; byte < table.size(); ++byte) {
        for (int block = 0; block < 8 / side; ++block) {
            const unsigned bits = byte >> (8 - side * (block + 1)) & ((1u << side) - 1);
            table[byte] |= static_cast<uint32_t>(std::popcount(bits)) << 8 * block;
        }
    }
    return table;
}();

constexpr auto byte_counts = block_counts<3>;

template <int l2factor>
void add_block_counts(uint64_t *counts, const uint8_t *row, size_t bytes)
{
    for (size_t i = 0; i < bytes; ++i)
        counts[i] += block_counts<l2factor>[row[i]];
}

} // namespace

kx::BitSubsampler::BitSubsampler(kx_context *ctx, int width, int l2factor)
    : width_{width}, l2factor_{l2factor}, counts_{ctx}
{
    const size_t bytes = divide_up(width, 8);
    counts_.resize(l2factor < 3 ? bytes : static_cast<size_t>(reduced_extent(width, l2factor)));
}

void kx::BitSubsampler::add_row(const uint8_t *row)
{
    const size_t bytes = divide_up(width_, 8);
    if (bytes == 0)
        return;
    ++rows_;
    const auto last = static_cast<uint8_t>(row[bytes - 1] & (0xFF00 >> ((width_ - 1) % 8 + 1)));
    uint64_t *counts = counts_.data();
    if (l2factor_ == 1)
        add_block_counts<1>(counts, row, bytes - 1);
    else if (l2factor_ == 2)
        add_block_counts<2>(counts, row, bytes - 1);
    else if (l2factor_ == 3)
        add_block_counts<3>(counts, row, bytes - 1);
    else
        for (size_t i = 0; i + 1 < bytes; ++i)
            counts[i >> (l2factor_ - 3)] += byte_counts[row[i]];
    const size_t last_count = l2factor_ < 3 ? bytes - 1 : (bytes - 1) >> (l2factor_ - 3);
    counts[last_count] += l2factor_ == 1   ? block_counts<1>[last]
                          : l2factor_ == 2 ? block_counts<2>[last]
                                           : byte_counts[last];
}

void kx::BitSubsampler::write_row(uint8_t *out)
{
    const int side = 1 << l2factor_;
    const int blocks = reduced_extent(width_, l2factor_);
    const int full_blocks = rows_ == side ? width_ >> l2factor_ : 0;
    const auto count_of = [&](int block) -> uint64_t {
        if (l2factor_ >= 3)
            return counts_[block];
        const int per_byte = 8 >> l2factor_;
        return counts_[block / per_byte] >> 8 * (block % per_byte) & 0xFF;
    };
    // Whole blocks divide by a power of two, as the averaging of expanded pixels does.
    for (int block = 0; block < full_blocks; ++block)
        out[block] = static_cast<uint8_t>(255 * count_of(block) >> 2 * l2factor_);
    for (int block = full_blocks; block < blocks; ++block) {
        const uint64_t pixels = uint64_t(std::min(side, width_ - block * side)) * rows_;
        out[block] = static_cast<uint8_t>(255 * count_of(block) / pixels);
    }
    std::fill(counts_.begin(), counts_.end(), 0);
    rows_ = 0;
}

void kx::subsample_into(kx_context *ctx, const kx_pixmap &src, const kx_pixmap &dst, int dst_row, int l2factor)
{
    average_blocks_of(ctx, src, std::clamp(l2factor, 0, max_l2factor),
                      [&](int y) { return kx::row_of(dst, dst_row + y); });
}

void kx_subsample_pixmap(kx_context *ctx, kx_pixmap *pix, int l2factor)
{
    if (l2factor <= 0)
        return;
    l2factor = std::min(l2factor, max_l2factor);
    const int w = kx::reduced_extent(pix->w, l2factor);
    const int h = kx::reduced_extent(pix->h, l2factor);
    // The bytes between the rows of a view are not its own, and bottom-up rows have no room after the first.
    const int stride = pix->underlying || pix->stride < 0 ? pix->stride : w * pix->n;

    average_blocks_of(ctx, *pix, l2factor, [&](int y) { return pix->samples + ptrdiff_t{y} * stride; });
    pix->w = w;
    pix->h = h;
    pix->stride = stride;

    if ((pix->flags & KX_PIXMAP_FLAG_FREE_SAMPLES) && kx::pixel_count(*pix) > 0) {
        if (void *smaller = kx_resize_array_no_throw(ctx, pix->samples, h, stride))
            pix->samples = static_cast<unsigned char *>(smaller);
    }
}
