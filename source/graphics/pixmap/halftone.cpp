// Turning pixmaps into bitmaps by comparing them with a repeating tile of thresholds.

#include "graphics/pixel.h"
#include "graphics/refs.h"
#include "runtime/memory.h"

#include <algorithm>
#include <array>

/// Every component is screened with the built-in tile.
struct kx_halftone {
    int refs;
    int n;
};

namespace {

constexpr unsigned tile_side = 16;
constexpr size_t max_components = 4;

/// A dispersed-dot screen: a 4 by 4 Bayer matrix gives the coarse steps, and each repetition of it a fine offset.
/// No threshold is 0, so that solid black has no holes.
constexpr auto threshold_tile = [] {
    constexpr int coarse[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    constexpr int fine[4][4] = {{14, 6, 12, 4}, {1, 9, 3, 11}, {13, 5, 15, 7}, {2, 10, 0, 8}};
    std::array<std::array<uint8_t, tile_side>, tile_side> tile{};
    for (size_t y = 0; y < tile_side; ++y) {
        for (size_t x = 0; x < tile_side; ++x)
            tile[y][x] = static_cast<uint8_t>(std::max(16 * coarse[y % 4][x % 4] + fine[y / 4][x / 4], 1));
    }
    return tile;
}();

/// The thresholds of the samples in a row; they repeat after this many for any number of components.
using ThresholdLine = std::array<uint8_t, tile_side * max_components>;

/// Unsigned coordinates wrap around in step with the tile.
ThresholdLine threshold_line(unsigned x, unsigned y, unsigned n)
{
    ThresholdLine line;
    for (unsigned i = 0; i < line.size(); ++i)
        line[i] = threshold_tile[y % tile_side][(x + i / n) % tile_side];
    return line;
}

/// One bit for each of up to eight samples, from the highest: set where the sample reaches its threshold.
unsigned compare_samples(const uint8_t *samples, const uint8_t *thresholds, size_t count)
{
    unsigned bits = 0;
#pragma GCC unroll 8
    for (size_t i = 0; i < count; ++i)
        bits |= unsigned{samples[i] >= thresholds[i]} << (7 - i);
    return bits;
}

/// Gray counts light, not ink, so its bits are flipped.
void screen_row(uint8_t *out, const uint8_t *samples, size_t count, const ThresholdLine &line, bool is_gray)
{
    const unsigned flip = is_gray ? 0xFF : 0;
    size_t done = 0;
    for (; done + 8 <= count; done += 8)
        *out++ = static_cast<uint8_t>(compare_samples(samples + done, &line[done % line.size()], 8) ^ flip);
    if (const size_t rest = count - done)
        *out =
            static_cast<uint8_t>(compare_samples(samples + done, &line[done % line.size()], rest) ^ flip << (8 - rest));
}

} // namespace

kx_halftone *kx_default_halftone(kx_context *ctx, int n)
{
    return kx::make<kx_halftone>(ctx, 1, n);
}

kx_halftone *kx_keep_halftone(kx_context *ctx, kx_halftone *halftone)
{
    return kx::keep_counted(ctx, halftone);
}

void kx_drop_halftone(kx_context *ctx, kx_halftone *halftone)
{
    if (kx::drop_counted(ctx, halftone))
        kx::destroy(ctx, halftone);
}

kx_bitmap *kx_new_bitmap_from_pixmap_band(kx_context *ctx, const kx_pixmap *pix, kx_halftone *halftone, int band_start)
{
    if (!pix)
        return nullptr;
    if (pix->alpha)
        kx_throw(ctx, KX_ERROR_GENERIC, "pixmap may not have alpha channel to convert to bitmap");
    if (pix->n != 1 && pix->n != 4)
        kx_throw(ctx, KX_ERROR_GENERIC, "pixmap must be grayscale or CMYK to convert to bitmap");
    if (halftone && halftone->n < pix->n)
        kx_throw(ctx, KX_ERROR_GENERIC, "halftone has fewer components than the pixmap");

    kx_bitmap *bitmap = kx_new_bitmap(ctx, pix->w, pix->h, pix->n, pix->xres, pix->yres);
    kx_clear_bitmap(ctx, bitmap);
    const unsigned top = static_cast<unsigned>(band_start) + static_cast<unsigned>(pix->y);
    for (int y = 0; y < pix->h; ++y) {
        const ThresholdLine line =
            threshold_line(static_cast<unsigned>(pix->x), top + static_cast<unsigned>(y), pix->n);
        uint8_t *out = bitmap->samples + ptrdiff_t{y} * bitmap->stride;
        screen_row(out, kx::row_of(*pix, y), kx::row_bytes(*pix), line, pix->n == 1);
    }
    return bitmap;
}

kx_bitmap *kx_new_bitmap_from_pixmap(kx_context *ctx, const kx_pixmap *pix, kx_halftone *halftone)
{
    return kx_new_bitmap_from_pixmap_band(ctx, pix, halftone, 0);
}
