// Pixmaps to paint into, and ways to look at them.
#pragma once

#include "graphics/pixel.h"
#include "helpers/fixture.h"
#include "render/refs.h"

#include <cmath>
#include <limits>
#include <random>
#include <vector>

namespace kx::test {

using Samples = std::vector<int>;

/// Numbers that no drawing call may trip over.
inline constexpr float hostile_numbers[] = {NAN, INFINITY, -INFINITY, 3e38f, -3e38f, 3e9f, -1e7f, 1e-38f};

inline Samples samples_of(const kx_pixmap &pix)
{
    Samples samples;
    // Rows are counted from 0 here, whatever the pixmap's origin, and any bytes between row_bytes
    // and the stride are left out.
    for (int y = 0; y < pix.h; ++y)
        samples.insert(samples.end(), row_of(pix, y), row_of(pix, y) + row_bytes(pix));
    return samples;
}

inline Samples pixel_of(const kx_pixmap &pix, int x, int y)
{
    return {pixel_at(pix, x, y), pixel_at(pix, x, y) + pix.n};
}

inline void for_each_pixel(const kx_pixmap &pix, auto visit)
{
    // Passes coordinates that include the pixmap's origin, as pixel_at expects, so a box starting
    // at -3 is visited from x = -3.
    for (int y = pix.y; y < pix.y + pix.h; ++y) {
        for (int x = pix.x; x < pix.x + pix.w; ++x)
            visit(x, y);
    }
}

class PixmapFixture : public ContextTest {
protected:
    /// Process colours by their count, and beyond four, CMYK with spots. Every sample is 0.
    Ref<kx_pixmap> blank(int colors, bool alpha, kx_irect box)
    {
        // Indexed by colour count. A mask, with 0 colours, has no colour space, and a count of 2
        // finds null as well.
        kx_colorspace *spaces[] = {nullptr, kx_device_gray(ctx), nullptr, kx_device_rgb(ctx), kx_device_cmyk(ctx)};
        const auto spots = own(colors > 4 ? kx_new_separations(ctx, 0) : nullptr);
        // Doesn't run for four colours or fewer, where spots is null. Six colours add Spot0 and
        // Spot1.
        for (int i = 0; i < colors - 4; ++i) {
            kx_add_separation_equivalents(ctx, spots.get(), 0, 0, ("Spot" + std::to_string(i)).c_str());
            kx_set_separation_behavior(ctx, spots.get(), i, KX_SEPARATION_SPOT);
        }
        auto pix = own(kx_new_pixmap_with_bbox(ctx, spaces[std::min(colors, 4)], box, spots.get(), alpha));
        // Clears the samples as one block, which relies on a new pixmap having no padding between
        // its rows; the copies below do too.
        std::fill_n(pix->samples, row_bytes(*pix) * pix->h, 0);
        return pix;
    }

    Ref<kx_pixmap> blank_mask(kx_irect box) { return blank(0, true, box); }

    /// A pixmap at the origin, `width` pixels wide.
    Ref<kx_pixmap> pixmap_of(int colors, bool alpha, int width, const Samples &samples)
    {
        // The height is rounded down while the whole of samples is copied, so samples must fill
        // complete rows.
        auto pix = blank(colors, alpha, {0, 0, width, static_cast<int>(samples.size()) / width / (colors + alpha)});
        std::ranges::copy(samples, pix->samples);
        return pix;
    }

    /// Valid premultiplied pixels, with alphas that come in runs of nothing, everything and anything.
    Ref<kx_pixmap> noise(int colors, bool alpha, kx_irect box)
    {
        auto pix = blank(colors, alpha, box);
        int run = 0;
        for_each_pixel(*pix, [&](int x, int y) {
            // The kind of run changes in about 1 pixel of 20 at most, which gives stretches long
            // enough to reach the painters' shortcuts for clear and opaque pixels.
            if (random() % 20 == 0)
                run = random() % 3;
            const int opacity = !alpha || run == 1 ? 255 : run == 2 ? 0 : random() % 256;
            uint8_t *pixel = pixel_at(*pix, x, y);
            // No colour exceeds the pixel's opacity, which is what makes it validly premultiplied;
            // a clear pixel gets zeros. Without alpha the opacity is 255 and any value may occur.
            std::generate_n(pixel, colors, [&] { return random() % (opacity + 1); });
            std::fill(pixel + colors, pixel + pix->n, opacity);
        });
        return pix;
    }

    Ref<kx_pixmap> copy_of(const kx_pixmap &pix)
    {
        auto copy = own(kx_new_pixmap_with_bbox(ctx, pix.colorspace, kx_pixmap_bbox_no_ctx(&pix), pix.seps, pix.alpha));
        std::ranges::copy(samples_of(pix), copy->samples);
        return copy;
    }

    // The fixed seed makes runs repeatable, but the contents depend on the order of the noise
    // calls within a test.
    std::mt19937 random{1};
};

} // namespace kx::test
