// Painting a shape (a path, text or a stencil) with the current materials.
//
// A shape has bounds(), and for each side paint(side, material) with a plain colour and clip(side). Its bounds are
// asked for only when something needs them, which an opaque plain colour does not.
#pragma once

#include "pdf/content/run/transparency.h"

#include <optional>

namespace pdf {

/// What paths and text have in common: the state that places them, and bounds that are measured once.
template <class Shape>
class PlacedShape {
public:
    PlacedShape(kx_context *ctx, pdf_run_processor &proc, bool stroked)
        : ctx_{ctx}, dev_{proc.dev}, ctm_{proc.top().ctm}, pen_{stroked ? proc.top().stroke_state : nullptr}
    {
    }

    kx_rect bounds()
    {
        if (!bounds_)
            bounds_ = static_cast<Shape *>(this)->measure();
        return *bounds_;
    }

protected:
    kx_context *ctx_;
    kx_device *dev_;
    kx_matrix ctm_;
    const kx_stroke_state *pen_; // Null unless the shape is stroked.

private:
    std::optional<kx_rect> bounds_;
};

void paint_side(kx_context *ctx, pdf_run_processor &proc, auto &shape, Side side)
{
    const pdf_material &material = proc.top().material(side);
    if (material.kind == PDF_MATERIAL_COLOR)
        return shape.paint(side, material);
    if (material.kind == PDF_MATERIAL_PATTERN ? !material.pattern : !material.shade)
        return;

    shape.clip(side);
    DeviceScope clip{ctx, proc.dev, kx_pop_clip};
    if (material.kind == PDF_MATERIAL_PATTERN) {
        pdf_show_pattern(ctx, proc, side, shape.bounds());
    } else {
        const kx_matrix space = proc.gstate[material.gstate_num].ctm;
        kx_fill_shade(ctx, proc.dev, material.shade, space, material.alpha, &material.color_params);
    }
    clip.close();
}

/// Whether the fill would show through the stroke, which it must not (ISO 32000-1, 11.7.4.4).
inline bool needs_knockout(const pdf_gstate &state)
{
    return state.stroke.alpha != 0 && (state.stroke.alpha != 1 || state.blendmode != KX_BLEND_NORMAL);
}

void paint_shape(kx_context *ctx, pdf_run_processor &proc, auto &shape, bool fill, bool stroke)
{
    if (!fill && !stroke)
        return;
    const auto bounds = [&] { return shape.bounds(); };
    with_transparency(ctx, proc, bounds, [&] {
        DeviceScope knockout{ctx, proc.dev};
        if (fill && stroke && needs_knockout(proc.top()))
            knockout.begin_group(shape.bounds(), nullptr, false, true, KX_BLEND_NORMAL, 1);
        if (fill)
            paint_side(ctx, proc, shape, Side::fill);
        if (stroke)
            paint_side(ctx, proc, shape, Side::stroke);
        knockout.close();
    });
}

} // namespace pdf
