/*
 * Chooses how a colour travels between two spaces, and walks a source without a profile down to a
 * base that has one. The choice first looks for a fixed pair of static device spaces, then for a
 * swap between the context's RGB and BGR, then for a profile on both sides, and otherwise settles
 * for the conversion slots. Two further tests tell a caller that device gray can do without the
 * link that the route suggests.
 */
#include "graphics/color/conversion/route.h"

#include <algorithm>
#include <array>

#include "graphics/color/colorspace.h"
#include "graphics/color/device_spaces.h"
#include "graphics/color/icc/engine.h"

namespace kx {
namespace {

struct DevicePair {
    const kx_colorspace *from;
    const kx_colorspace *to;
    ColorRoute route;
};

// Gray to BGR shares the formula of gray to RGB, since three equal components read the same in
// either order.
constexpr DevicePair device_pairs[] = {
    {&static_gray, &static_rgb, ColorRoute::gray_to_rgb},
    {&static_gray, &static_bgr, ColorRoute::gray_to_rgb},
    {&static_gray, &static_cmyk, ColorRoute::gray_to_cmyk},
    {&static_rgb, &static_gray, ColorRoute::rgb_to_gray},
    {&static_rgb, &static_bgr, ColorRoute::swap_red_and_blue},
    {&static_rgb, &static_cmyk, ColorRoute::rgb_to_cmyk},
    {&static_bgr, &static_gray, ColorRoute::bgr_to_gray},
    {&static_bgr, &static_rgb, ColorRoute::swap_red_and_blue},
    {&static_bgr, &static_cmyk, ColorRoute::bgr_to_cmyk},
    {&static_cmyk, &static_gray, ColorRoute::cmyk_to_gray},
    {&static_cmyk, &static_rgb, ColorRoute::cmyk_to_rgb},
    {&static_cmyk, &static_bgr, ColorRoute::cmyk_to_bgr},
};

} // namespace

ColorRoute choose_color_route(kx_context *ctx, const kx_colorspace *ds, const kx_colorspace *ss)
{
    // Spaces match by address, so a context whose device spaces are other objects gets past this
    // table.
    for (const DevicePair &pair : device_pairs) {
        if (pair.from == ss && pair.to == ds)
            return pair.route;
    }

    const kx_colorspace *rgb = kx_device_rgb(ctx);
    const kx_colorspace *bgr = kx_device_bgr(ctx);
    if ((ss == rgb && ds == bgr) || (ss == bgr && ds == rgb))
        return ColorRoute::swap_red_and_blue;

    const kx_colorspace *profiled = find_profiled_space(ss);
    if (!profiled || !find_profiled_space(ds))
        return ColorRoute::slots;
    return profiled == ss ? ColorRoute::link : ColorRoute::base_to_link;
}

bool prints_with_black_ink(kx_context *ctx, const kx_colorspace *ds, const kx_colorspace *ss)
{
    return kx_colorspace_is_device_gray(ctx, ss) && kx_colorspace_is_cmyk(ctx, ds);
}

bool is_neutral_rgb(kx_context *ctx, const kx_colorspace *ds, const kx_colorspace *ss, const kx_colorspace *proof)
{
    const bool is_rgb = ds == kx_device_rgb(ctx) || ds == kx_device_bgr(ctx);
    return is_rgb && ss == kx_device_gray(ctx) && !proof && kx_get_cmm_engine(ctx) == &builtin_color_engine;
}

void convert_to_base(kx_context *ctx, const kx_colorspace *base, float *out, const kx_colorspace *cs, const float *in)
{
    std::array<float, KX_MAX_COLORS> values;
    std::copy_n(in, cs->n, values.begin());
    // Here the to_rgb slot of a derived space yields components of its direct base, which the
    // base's own clamp then limits. The walk ends only at `base`, so that must lie on the chain of
    // `cs`; if the two are equal, the colour is just copied.
    while (cs != base) {
        std::array<float, KX_MAX_COLORS> raw{};
        call_to_rgb(ctx, *cs, values.data(), raw.data());
        cs = cs->base(cs);
        cs->clamp(cs, raw.data(), values.data());
    }
    std::copy_n(values.begin(), base->n, out);
}

} // namespace kx
