// The outlines of SVG shapes.
#pragma once

#include "graphics/refs.h"

namespace kx {

/// Reads the "d" attribute of a path as far as it is sound, and warns of an error. Data that does not begin with a
/// moveto gives none. With `square_caps`, each open subpath of no length becomes a tiny one along the x axis, so that
/// a stroke gives it square caps.
Ref<kx_path> svg_read_path_data(kx_context *ctx, const char *text, bool square_caps = false);

/// Reads the "points" attribute of a polyline or polygon, as far as it holds pairs of numbers.
Ref<kx_path> svg_read_points(kx_context *ctx, const char *text);

void svg_append_ellipse(kx_context *ctx, kx_path *path, kx_point centre, float rx, float ry);

/// The corners are square if either radius is 0.
void svg_append_rect(kx_context *ctx, kx_path *path, kx_rect rect, float rx, float ry);

} // namespace kx
