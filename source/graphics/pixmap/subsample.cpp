// Reducing a pixmap by a power of two.

#include <algorithm>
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

} // namespace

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
