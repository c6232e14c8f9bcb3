// The loop that every pixmap conversion without a colour engine runs around its formula.
//
// A formula is called as formula(dst_colorants, src_colorants) and has three members: `src_colorants` and
// `dst_colorants`, the counts, and `is_linear`, which says that it may be applied to premultiplied samples.
#pragma once

#include <algorithm>
#include <array>

#include "graphics/pixmap/rows.h"

namespace kx {

/// Throws unless the pixmaps have the same size and those numbers of colorants.
void require_pixel_layouts(kx_context *ctx, const kx_pixmap &dst, int dst_colorants, const kx_pixmap &src,
                           int src_colorants, bool copy_spots);

/// Throws when the destination has no room for the source's alpha.
void require_alpha_kept(kx_context *ctx, const kx_pixmap &dst, const kx_pixmap &src);

/// What follows the colorants in the pixels of both sides.
struct PixelExtras {
    int src_spots = 0;
    int dst_spots = 0;
    bool copy_spots = false;
    bool src_alpha = false;
    bool dst_alpha = false;

    constexpr bool operator==(const PixelExtras &) const = default;
};

template <typename Formula>
void convert_translucent(Formula &formula, uint8_t *dst, const uint8_t *src, uint8_t alpha)
{
    std::array<uint8_t, KX_MAX_COLORS> straight{};
    for (int k = 0; k < formula.src_colorants; ++k)
        straight[k] = unpremultiply(src[k], alpha);
    formula(dst, straight.data());
    for (int k = 0; k < formula.dst_colorants; ++k)
        dst[k] = static_cast<uint8_t>(mul255(dst[k], alpha));
}

/// Always inlined, so that constant extras leave a loop with constant steps.
template <typename Formula>
[[gnu::always_inline]] inline void convert_run(Formula &formula, const PixelExtras extras, uint8_t *dst,
                                               const uint8_t *src, size_t count)
{
    const int src_n = formula.src_colorants + extras.src_spots + extras.src_alpha;
    const int dst_n = formula.dst_colorants + extras.dst_spots + extras.dst_alpha;
    for (; count > 0; --count, src += src_n, dst += dst_n) {
        const uint8_t alpha = extras.src_alpha ? src[src_n - 1] : 255;
        if (formula.is_linear || alpha == 255)
            formula(dst, src);
        else
            convert_translucent(formula, dst, src, alpha);
        if (extras.copy_spots)
            std::copy_n(src + formula.src_colorants, extras.src_spots, dst + formula.dst_colorants);
        if (extras.dst_alpha)
            dst[dst_n - 1] = alpha;
    }
}

/// Converts the colorants, copies the spots if asked to, and gives the destination the source's alpha or 255.
template <typename Formula>
void convert_pixels(kx_context *ctx, const kx_pixmap &dst, const kx_pixmap &src, bool copy_spots, Formula &&formula)
{
    require_pixel_layouts(ctx, dst, formula.dst_colorants, src, formula.src_colorants, copy_spots);

    static constexpr PixelExtras none{};
    static constexpr PixelExtras only_alpha{.src_alpha = true, .dst_alpha = true};
    const PixelExtras extras{src.s, dst.s, copy_spots && src.s > 0, src.alpha != 0, dst.alpha != 0};
    for_each_run(dst, src, [&](uint8_t *to, const uint8_t *from, size_t count) {
        if (extras == none)
            convert_run(formula, none, to, from, count);
        else if (extras == only_alpha)
            convert_run(formula, only_alpha, to, from, count);
        else
            convert_run(formula, extras, to, from, count);
    });
}

} // namespace kx
