// Clearing, filling and copying areas of pixmaps.

#include <algorithm>
#include <array>
#include <cstring>

#include "graphics/pixmap/rows.h"
#include "kelvo/pixmap.h"

namespace {

using Pixel = std::array<uint8_t, kx::max_pixel_components>;

/// Each copy doubles what is filled, up to a block that stays in the cache.
void repeat_pixel(uint8_t *run, size_t count, const Pixel &pixel, size_t n)
{
    constexpr size_t block_pixels = 1024;
    // Written before any test, so count must be at least 1. For 3000 pixels the filled part grows
    // 1, 2, 4 and so on to 1024, then to 2048 and 3000.
    std::memcpy(run, pixel.data(), n);
    for (size_t done = 1; done < count;) {
        const size_t more = std::min({done, count - done, block_pixels});
        std::memcpy(run + done * n, run, more * n);
        done += more;
    }
}

void fill_with_byte(const kx_pixmap &pix, uint8_t value)
{
    kx::for_each_run(pix, [&](uint8_t *run, size_t count) { std::memset(run, value, count * pix.n); });
}

void fill_opaque(const kx_pixmap &pix, Pixel pixel)
{
    // Alpha is the last component and becomes 255 whatever the caller put there. It is set before
    // the test below, so that opaque white counts as equal bytes.
    if (pix.alpha)
        pixel[pix.n - 1] = 255;
    if (std::count(pixel.begin(), pixel.begin() + pix.n, pixel[0]) == pix.n)
        fill_with_byte(pix, pixel[0]);
    else
        kx::for_each_run(pix, [&](uint8_t *run, size_t count) { repeat_pixel(run, count, pixel, pix.n); });
}

} // namespace

void kx_clear_pixmap(kx_context *ctx, kx_pixmap *pix)
{
    // Zero is clear where there is alpha and no ink in a subtractive space; otherwise 255 gives
    // white.
    fill_with_byte(*pix, pix->alpha || kx_colorspace_is_subtractive(ctx, pix->colorspace) ? 0 : 255);
}

void kx_clear_pixmap_with_value(kx_context *ctx, kx_pixmap *pix, int value)
{
    const bool is_cmyk = kx_colorspace_n(ctx, pix->colorspace) == 4;
    const auto sample = static_cast<uint8_t>(value);
    Pixel pixel;
    // The value counts light, so in CMYK 200 becomes 55 of ink. Without spots only black keeps it;
    // with spots the other inks and the spots get it too.
    pixel.fill(is_cmyk ? 255 - sample : sample);
    if (is_cmyk && pix->s == 0)
        pixel[0] = pixel[1] = pixel[2] = 0;
    fill_opaque(*pix, pixel);
}

void kx_clear_pixmap_rect_with_value(kx_context *ctx, kx_pixmap *pix, int value, kx_irect rect)
{
    // The view shares the samples of `pix`, so filling it writes there.
    kx_pixmap part = kx::view_of(*pix, rect);
    kx_clear_pixmap_with_value(ctx, &part, value);
}

void kx_fill_pixmap_with_color(kx_context *ctx, kx_pixmap *pix, const kx_colorspace *cs, const float *color,
                               const kx_color_params *params)
{
    std::array<float, KX_MAX_COLORS> converted{};
    kx_convert_color(ctx, params, nullptr, pix->colorspace, converted.data(), cs, color);
    // Only the colorants are filled in below: spots stay zero, and fill_opaque sets the alpha.
    Pixel pixel{};
    std::transform(converted.begin(), converted.begin() + kx::colorants_of(*pix), pixel.begin(), kx::sample_from_unit);
    fill_opaque(*pix, pixel);
}

void kx_copy_pixmap_rect(kx_context *ctx, kx_pixmap *dst, const kx_pixmap *src, kx_irect rect,
                         const kx_default_colorspaces *defaults)
{
    kx_pixmap to = kx::view_of(*dst, kx_intersect_irect(rect, kx_pixmap_bbox_no_ctx(src)));
    // An empty view does not keep its place, so its box could not choose the source area below.
    if (kx::pixel_count(to) == 0)
        return;
    const kx_pixmap from = kx::view_of(*src, kx_pixmap_bbox_no_ctx(&to));
    // Pixels with the same number of components are copied as they are. The converter's last
    // argument, 0, tells it not to copy spots.
    if (to.n == from.n)
        kx::copy_pixels(to, from);
    else
        kx_lookup_pixmap_converter(ctx, to.colorspace, from.colorspace)(ctx, &to, &from, nullptr, defaults, nullptr, 0);
}
