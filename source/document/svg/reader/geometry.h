// The outlines of SVG shapes.
#pragma once

#include "graphics/refs.h"

namespace kx {

/// Reads the "d" attribute of a path, which must begin with a moveto; data without commands gives no path. Throws
/// KX_ERROR_GENERIC on a syntax error, and nothing of the path is kept.
Ref<kx_path> svg_read_path_data(kx_context *ctx, const char *text);

/// Reads the "points" attribute of a polyline or polygon, as far as it holds pairs of numbers.
Ref<kx_path> svg_read_points(kx_context *ctx, const char *text);

void svg_append_ellipse(kx_context *ctx, kx_path *path, kx_point centre, float rx, float ry);

/// The corners are square if either radius is 0.
void svg_append_rect(kx_context *ctx, kx_path *path, kx_rect rect, float rx, float ry);

} // namespace kx
