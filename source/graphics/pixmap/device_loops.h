// Pixmap conversions that need no floating point.
#pragma once

#include "graphics/color/conversion/route.h"
#include "kelvo/pixmap.h"

namespace kx {

/// The converter for a route between two device spaces; null for any other route.
kx_pixmap_converter *device_loop(ColorRoute route);

/// Converts between spaces whose colours are the same. The source's alpha, if any, need not be kept.
void copy_colorants(kx_context *ctx, const kx_pixmap &dst, const kx_pixmap &src, bool copy_spots);

} // namespace kx
