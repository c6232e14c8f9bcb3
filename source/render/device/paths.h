// Painting a path in two steps, which glyphs that are too large for bitmaps take as well.
#pragma once

#include "render/device/color.h"
#include "render/device/state.h"

namespace kx {

/// The width to stroke with under a matrix of this expansion: a line that the sampling would miss is widened.
float visible_line_width(const kx_rasterizer &rast, float width, float expansion);

/// Hands the rasteriser the edges of a path, or of its stroke unless `stroke` is null. Answers the pixels within
/// `scissor` that they may cover.
kx_irect trace_path(kx_context *ctx, kx_rasterizer &rast, const kx_path *path, const kx_stroke_state *stroke,
                    kx_matrix ctm, kx_irect scissor);

/// Paints what the rasteriser holds into the destination, the shape and the group alpha of a state.
void paint_traced(kx_context *ctx, kx_rasterizer &rast, bool even_odd, const kx_draw_state &state,
                  const ResolvedColor &color);

} // namespace kx
