/*
 * Picks a scan converter to suit the anti-aliasing settings and drives it through its function
 * table, so that callers need not know which kind they hold. Boxes are given and returned in
 * pixels but stored in samples, `hscale` by `vscale` of them to a pixel. A reset starts each
 * shape, edges then widen `bbox`, and conversion paints only where that box, the clip and the
 * destination meet.
 */
#include "render/scan/rasterizer.h"

#include "render/paint/span.h"
#include "render/scan/converters.h"

#include <climits>

namespace {

// Inverted to the extremes, so that taking minima and maxima with the first edge gives exactly
// that edge's box.
constexpr kx_irect no_edges{INT_MAX, INT_MAX, INT_MIN, INT_MIN};

kx_irect pixels_around(kx_irect samples, const kx_aa_context &aa)
{
    // Rounds outwards, so that a pixel touched in part still counts: with an `hscale` of 4,
    // samples -3 to 9 become pixels -1 to 3.
    return {kx::floor_div(samples.x0, aa.hscale), kx::floor_div(samples.y0, aa.vscale),
            kx::ceil_div(samples.x1, aa.hscale), kx::ceil_div(samples.y1, aa.vscale)};
}

int to_samples(int pixels, int scale)
{
    // Clamps before multiplying, as the product of a very distant coordinate would overflow an
    // int.
    return std::clamp(pixels, -kx::max_raster_coordinate, kx::max_raster_coordinate) * scale;
}

} // namespace

kx_rasterizer *kx_new_rasterizer(kx_context *ctx, const kx_aa_context *aa)
{
    if (!aa)
        aa = ctx->aa;

    const bool whole_pixels = aa->bits == KX_AA_CENTER_OF_PIXEL || aa->bits == KX_AA_ANY_PART_OF_PIXEL;
    kx_rasterizer *rast =
        whole_pixels ? kx_new_edge_buffer(ctx, aa->bits == KX_AA_CENTER_OF_PIXEL) : kx_new_edge_list(ctx);
    rast->aa = *aa;
    // Needs `aa` in place, because the reset scales the clip by it.
    kx_reset_rasterizer(*rast, kx_infinite_irect);
    return rast;
}

void kx_drop_rasterizer(kx_context *ctx, kx_rasterizer *rast)
{
    if (rast)
        rast->fns->drop(ctx, rast);
}

void kx_reset_rasterizer(kx_rasterizer &rast, kx_irect clip)
{
    constexpr int limit = kx::max_raster_coordinate;
    if (kx_is_infinite_irect(clip))
        rast.clip = {-limit, -limit, limit, limit};
    else
        rast.clip = {to_samples(clip.x0, rast.aa.hscale), to_samples(clip.y0, rast.aa.vscale),
                     to_samples(clip.x1, rast.aa.hscale), to_samples(clip.y1, rast.aa.vscale)};
    rast.bbox = no_edges;
    // Comes last, so that the converter finds the new clip and the emptied box.
    rast.fns->reset(&rast);
}

kx_irect kx_rasterizer_edge_bounds(const kx_rasterizer &rast)
{
    // Must be tested before any rounding, since the inverted box holds no real coordinates.
    return rast.bbox.x0 > rast.bbox.x1 ? kx_empty_irect : pixels_around(rast.bbox, rast.aa);
}

kx_irect kx_rasterizer_clip_bounds(const kx_rasterizer &rast)
{
    return pixels_around(rast.clip, rast.aa);
}

kx_rect kx_rasterizer_clip_rect(const kx_rasterizer &rast)
{
    const auto pixels = [](int samples, int scale) { return static_cast<float>(samples) / static_cast<float>(scale); };
    return {pixels(rast.clip.x0, rast.aa.hscale), pixels(rast.clip.y0, rast.aa.vscale),
            pixels(rast.clip.x1, rast.aa.hscale), pixels(rast.clip.y1, rast.aa.vscale)};
}

bool kx_rasterizer_is_rect(const kx_rasterizer &rast)
{
    return rast.fns->is_rect && rast.fns->is_rect(&rast);
}

void kx_convert_rasterizer(kx_context *ctx, kx_rasterizer &rast, bool even_odd, kx_pixmap &dest, const uint8_t *color,
                           kx_overprint_mask overprint)
{
    const kx_irect bounds = kx_intersect_irect(kx_rasterizer_edge_bounds(rast), kx_rasterizer_clip_bounds(rast));
    const kx_irect box = kx::overlap(bounds, dest);
    if (kx_is_empty_irect(box))
        return;
    if (const kx::CoveragePainter painter{dest, color, overprint})
        rast.fns->convert(ctx, &rast, even_odd, box, painter);
}
