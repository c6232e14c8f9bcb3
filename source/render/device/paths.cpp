/*
 * Fills and strokes paths and clips to them, always by tracing edges into the device's one
 * rasteriser and then converting what it holds. Since the edges stay there between the two steps,
 * nothing else may be traced in between. Painting converts them into the pixmaps of the current
 * element's state; clipping converts them into a mask, or pushes just a box where that is enough.
 */
#include "render/device/paths.h"

#include "render/device/knockout.h"
#include "render/device/slots.h"
#include "render/scan/flatten.h"

namespace kx {
namespace {

/// How far, in user space, the edges of a curve may stray from it.
float flatness_at(float expansion)
{
    constexpr float tolerance_in_pixels = 0.3f;
    constexpr float least_flatness = 0.001f;
    // An expansion of 2 allows 0.15 units. From an expansion of 300 upwards the lower limit holds,
    // which keeps a large zoom from splitting curves ever more finely.
    return std::max(least_flatness, tolerance_in_pixels / expansion);
}

void draw_path(kx_context *ctx, kx_draw_device &dev, const kx_path *path, const kx_stroke_state *stroke, bool even_odd,
               kx_matrix ctm, const SourceColor &color)
{
    const kx_draw_state &state = current_state(ctx, dev, color.params);
    const kx_irect box = trace_path(ctx, *dev.rast, path, stroke, dev.to_pixels(ctm), state.scissor);
    if (kx_is_empty_irect(box))
        return;

    // The colour is resolved before the element begins, which is sound because a knockout layer
    // has the same colour space, separations and alpha as the group's.
    const ResolvedColor resolved = kx_draw_resolve_color(ctx, *state.dest, color, dev.default_cs);
    dev.stack.prepare(box);
    const Element element{ctx, dev, box};
    // The state is asked for again, since the element may have pushed one of its own.
    paint_traced(ctx, *dev.rast, even_odd, element.state(), resolved);
}

kx_irect trace_clip(kx_context *ctx, kx_draw_device &dev, const kx_path *path, const kx_stroke_state *stroke,
                    kx_matrix ctm, kx_rect scissor)
{
    current_state(ctx, dev);
    return trace_path(ctx, *dev.rast, path, stroke, dev.to_pixels(ctm), dev.visible_part(scissor));
}

void push_traced_clip(kx_context *ctx, kx_draw_device &dev, kx_irect box, bool even_odd)
{
    push_masked_clip(ctx, dev, box, [&](kx_draw_state &clip) {
        kx_convert_rasterizer(ctx, *dev.rast, even_odd, *clip.mask, nullptr);
    });
}

} // namespace

/// A singular matrix gives an infinite width, which paints nothing.
float visible_line_width(const kx_rasterizer &rast, float width, float expansion)
{
    // Lines thinner than this can slip between the samples. The levels of whole pixels sample once a pixel, as 0 bits.
    const int bits = kx_rasterizer_graphics_bits(rast);
    const bool whole_pixels = bits == KX_AA_CENTER_OF_PIXEL || bits == KX_AA_ANY_PART_OF_PIXEL;
    const float finest = 2.0f / static_cast<float>((whole_pixels ? 0 : bits) + 2);
    const float least_pixels = std::max(finest, kx_rasterizer_min_line_width(rast));
    // The comparison is in pixels and the result in user space. With 8 bits the least width is 2 /
    // 10 = 0.2 pixels, so at an expansion of 0.5 a line of 0.1 units, 0.05 pixels wide, is widened
    // to 0.4 units.
    return expansion * width < least_pixels ? least_pixels / expansion : width;
}

kx_irect trace_path(kx_context *ctx, kx_rasterizer &rast, const kx_path *path, const kx_stroke_state *stroke,
                    kx_matrix ctm, kx_irect scissor)
{
    // The rasteriser is left as it was here, so its contents mean nothing after an empty answer.
    if (kx_is_empty_irect(scissor))
        return kx_empty_irect;

    const float expansion = kx_matrix_expansion(ctm);
    if (!stroke)
        return kx_flatten_path_for_fill(ctx, rast, path, ctm, flatness_at(expansion), scissor);
    const float width = visible_line_width(rast, stroke->line_width, expansion);
    return kx_flatten_path_for_stroke(ctx, rast, path, *stroke, ctm, flatness_at(expansion), width, scissor);
}

void paint_traced(kx_context *ctx, kx_rasterizer &rast, bool even_odd, const kx_draw_state &state,
                  const ResolvedColor &color)
{
    kx_convert_rasterizer(ctx, rast, even_odd, *state.dest, color.bytes.data(), color.overprint);
    // The shape records only where the path lies, so it gets full coverage even from a translucent
    // colour, whose alpha goes to the group alpha alone.
    if (state.shape)
        kx_convert_rasterizer(ctx, rast, even_odd, *state.shape, &full_coverage);
    if (state.group_alpha)
        kx_convert_rasterizer(ctx, rast, even_odd, *state.group_alpha, &color.alpha);
}

} // namespace kx

void kx_draw_fill_path(kx_context *ctx, kx_draw_device &dev, const kx_path *path, int even_odd, kx_matrix ctm,
                       kx_colorspace *colorspace, const float *color, float alpha, const kx_color_params *params)
{
    kx::draw_path(ctx, dev, path, nullptr, even_odd, ctm, {colorspace, color, alpha, params});
}

void kx_draw_stroke_path(kx_context *ctx, kx_draw_device &dev, const kx_path *path, const kx_stroke_state *stroke,
                         kx_matrix ctm, kx_colorspace *colorspace, const float *color, float alpha,
                         const kx_color_params *params)
{
    // Not even-odd, which would leave holes where a stroke crosses itself.
    kx::draw_path(ctx, dev, path, stroke, false, ctm, {colorspace, color, alpha, params});
}

void kx_draw_clip_path(kx_context *ctx, kx_draw_device &dev, const kx_path *path, int even_odd, kx_matrix ctm,
                       kx_rect scissor)
{
    const kx_irect box = kx::trace_clip(ctx, dev, path, nullptr, ctm, scissor);
    // The empty test must come first: the rasteriser may still hold the edges of an earlier path.
    if (kx_is_empty_irect(box) || kx_rasterizer_is_rect(*dev.rast))
        kx::push_scissor(ctx, dev, box);
    else
        kx::push_traced_clip(ctx, dev, box, even_odd);
}

void kx_draw_clip_stroke_path(kx_context *ctx, kx_draw_device &dev, const kx_path *path, const kx_stroke_state *stroke,
                              kx_matrix ctm, kx_rect scissor)
{
    const kx_irect box = kx::trace_clip(ctx, dev, path, stroke, ctm, scissor);
    kx::push_traced_clip(ctx, dev, box, false);
}
