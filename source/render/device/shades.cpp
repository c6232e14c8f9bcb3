// Painting shades. A translucent one is painted opaque into a layer, which is then composited.

#include "render/device/color.h"
#include "render/device/knockout.h"
#include "render/device/slots.h"
#include "render/paint/composite.h"
#include "render/paint/span.h"

namespace kx {
namespace {

/// One call of kx_draw_fill_shade.
struct ShadeFill {
    kx_context *ctx;
    const kx_draw_device &dev;
    kx_shade &shade;
    // Leads to device pixels, as does the box below.
    kx_matrix ctm;
    kx_color_params params;
    // Not empty, and within the scissor. All painting here is limited to it.
    kx_irect box;

    void paint_background(kx_pixmap &target) const;
    void paint_opaque(kx_pixmap &target) const;
    void paint_translucent(const kx_draw_state &state, int alpha) const;
};

void ShadeFill::paint_background(kx_pixmap &target) const
{
    // In the nonzero overprint mode a CMYK component of zero leaves the destination as it is.
    // Under a black background of 0 0 0 1, old cyan would then show through, so the mode is
    // switched off for the background alone.
    kx_color_params knocking_out_zeros = params;
    knocking_out_zeros.opm = 0;
    const SourceColor background{shade.colorspace, shade.background, 1, &knocking_out_zeros};
    const ResolvedColor color = kx_draw_resolve_color(ctx, target, background, dev.default_cs);
    if (const CoveragePainter painter{target, color.bytes.data(), color.overprint}) {
        for (int y = box.y0; y < box.y1; ++y)
            painter.fill(box.x0, y, box.x1 - box.x0);
    }
}

void ShadeFill::paint_opaque(kx_pixmap &target) const
{
    if (shade.use_background)
        paint_background(target);
    // The document's default space may stand in for the shade's own, so the overprint below is
    // worked out from the result.
    kx_colorspace *space = kx_draw_default_colorspace(ctx, shade.colorspace, dev.default_cs);
    const kx_overprint_mask overprint = params.op ? kx_draw_overprint_by_name(ctx, target, space) : 0;
    kx_paint_shade(ctx, &shade, space, ctm, &target, &params, box, &overprint);
}

void ShadeFill::paint_translucent(const kx_draw_state &state, int alpha) const
{
    kx_pixmap &dest = *state.dest;
    // Pixels that the shade misses must come through unchanged. With alpha they stay transparent
    // in a blank layer. Without it, the layer starts as a copy of the destination: a missed pixel
    // of 100 is then mixed with 100 and remains 100.
    const Ref layer{ctx, dest.alpha ? new_blank_layer(ctx, dest, box, dest.colorspace, true)
                                    : new_layer_showing(ctx, dest, box, dest.colorspace, dest, dev.default_cs)};
    paint_opaque(*layer);
    kx_composite_pixmap(dest, *layer, alpha);

    if (state.group_alpha) {
        // Composited with the same alpha as the colours, so that it adds to what earlier elements
        // left in the group alpha.
        const Ref covered{ctx, kx_new_pixmap_with_bbox(ctx, nullptr, box, nullptr, true)};
        kx_clear_pixmap_with_value(ctx, covered.get(), full_coverage);
        kx_composite_pixmap(*state.group_alpha, *covered, alpha);
    }
}

} // namespace
} // namespace kx

void kx_draw_fill_shade(kx_context *ctx, kx_draw_device &dev, kx_shade *shade, kx_matrix ctm, float alpha,
                        const kx_color_params *params)
{
    // Taken by value, as the element below may push a state.
    const kx_irect scissor = kx::current_state(ctx, dev, params).scissor;
    const kx_irect box =
        kx_intersect_irect(kx_irect_from_rect(kx_bound_shade(ctx, shade, dev.to_pixels(ctm))), scissor);
    if (kx_is_empty_irect(box))
        return;

    const kx::ShadeFill fill{ctx, dev, *shade, dev.to_pixels(ctm), params ? *params : *kx_default_color_params(ctx),
                             box};
    dev.stack.prepare(box);
    const kx::Element element{ctx, dev, box};
    const kx_draw_state &state = element.state();

    // The whole box counts as covered, whether or not the shade reaches all of it.
    if (alpha < 1) {
        fill.paint_translucent(state, kx::sample_from_unit(alpha));
    } else {
        // Nothing beneath an opaque shade counts, so the group alpha can be overwritten without
        // compositing.
        fill.paint_opaque(*state.dest);
        if (state.group_alpha)
            kx_clear_pixmap_rect_with_value(ctx, state.group_alpha, kx::full_coverage, box);
    }
    // Independent of alpha, which belongs in the group alpha only.
    if (state.shape)
        kx_clear_pixmap_rect_with_value(ctx, state.shape, kx::full_coverage, box);
}
