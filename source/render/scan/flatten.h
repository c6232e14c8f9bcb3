// Turning paths into the edges of a rasteriser.
//
// Both functions reset the rasteriser to `scissor`, fill it, and return the pixels that the shape may touch within the
// scissor: an empty box when there is nothing to paint. `flatness` is the tolerance for curves, in user space.
#pragma once

#include "kelvo/path.h"
#include "render/scan/rasterizer.h"

kx_irect kx_flatten_path_for_fill(kx_context *ctx, kx_rasterizer &rast, const kx_path *path, kx_matrix ctm,
                                  float flatness, kx_irect scissor);

/// The outline of a stroke, to be converted by the non-zero rule. `line_width` stands in for that of `stroke`; one that
/// is not finite paints nothing.
kx_irect kx_flatten_path_for_stroke(kx_context *ctx, kx_rasterizer &rast, const kx_path *path,
                                    const kx_stroke_state &stroke, kx_matrix ctm, float flatness, float line_width,
                                    kx_irect scissor);
