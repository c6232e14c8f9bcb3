// Triangles whose colour is interpolated between their corners.
#pragma once

#include "kelvo/pixmap.h"
#include "kelvo/shade.h"

/// Overwrites, without anti-aliasing, the pixels of a triangle that lie in `box`. Each vertex holds a value from 0 to
/// 255 for each colour component of `dest`, which has at most KX_MAX_COLORS; the pixels become opaque. A triangle with
/// a coordinate that is not finite paints nothing.
void kx_fill_gouraud_triangle(kx_pixmap &dest, kx_irect box, const kx_vertex &a, const kx_vertex &b,
                              const kx_vertex &c);
