// What raster formats do to rows of samples on their way out.
#pragma once

#include "document/formats/band_writer.h"
#include "graphics/pixel.h"
#include "runtime/memory.h"

#include <span>

namespace kx {

/// The bytes in a row of the writer's page, at a byte for each sample and at a bit for each.
inline size_t pixmap_row_size(kx_context *ctx, const kx_band_writer &writer)
{
    return size_product(ctx, writer.w, writer.n);
}

inline size_t bitmap_row_size(kx_context *ctx, const kx_band_writer &writer)
{
    return divide_up(pixmap_row_size(ctx, writer), 8);
}

/// Writes the first `size` bytes of each row as they are.
inline void write_rows(kx_context *ctx, kx_output *out, const Band &band, size_t size)
{
    for (int y = 0; y < band.height; ++y)
        kx_write_data(ctx, out, band.row(y), size);
}

// Two ways to take the alpha out of a sample. Their results can differ by one, and each format is bound to one of them.
// Both give 0 for an alpha of 0, and 255 for a sample above its alpha.

constexpr uint8_t straighten_by_reciprocal(uint8_t sample, uint8_t alpha)
{
    return static_cast<uint8_t>(std::min((sample * alpha_reciprocals[alpha] + 128) >> 8, 255));
}

constexpr uint8_t straighten_by_division(uint8_t sample, uint8_t alpha)
{
    return alpha == 0 ? 0 : static_cast<uint8_t>(std::min((sample * 255 + alpha / 2) / alpha, 255));
}

/// Fills `straight` from premultiplied pixels of `n` components, the last of which is the alpha.
template <auto straighten = straighten_by_reciprocal>
void straighten_row(std::span<uint8_t> straight, const uint8_t *pixels, int n)
{
    std::copy_n(pixels, straight.size(), straight.begin());
    for (uint8_t *pixel = straight.data(), *end = pixel + straight.size(); pixel != end; pixel += n) {
        const uint8_t alpha = pixel[n - 1];
        if (alpha == 255)
            continue;
        for (int k = 0; k < n - 1; ++k)
            pixel[k] = straighten(pixel[k], alpha);
    }
}

} // namespace kx
