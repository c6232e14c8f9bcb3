// Painting a pixmap under any matrix. Nothing here allocates or throws.
#pragma once

#include <cstdint>

#include "kelvo/draw.h"

namespace kx {

/// Where an image is painted.
struct ImageTarget {
    kx_pixmap *dest;
    kx_irect scissor;
    kx_pixmap *shape = nullptr;       ///< One component; receives the image's own coverage.
    kx_pixmap *group_alpha = nullptr; ///< One component; receives the alpha with which it was painted.
    kx_overprint_mask overprint = 0;
};

/// How an image is laid onto the device.
struct ImagePlacement {
    kx_matrix ctm; ///< From the unit square, over which the image is stretched.
    bool allow_bilinear;
    bool as_tiled; ///< As for kx_gridfit_matrix.
};

} // namespace kx

/// Moves the edges of an upright or quarter-turned image onto pixel boundaries: outwards, or with `as_tiled` to the
/// nearest, so that neighbouring images share their edges. Any other matrix is returned as it is.
kx_matrix kx_gridfit_matrix(bool as_tiled, kx_matrix m);

/// Paints an image with an alpha from 0 to 255. Gray is spread over a destination of three colours; otherwise colour
/// components that the image lacks become 0, and those that the destination lacks are ignored.
void kx_affine_paint_image(const kx::ImageTarget &target, const kx_pixmap &image, const kx::ImagePlacement &placement,
                           int alpha);

/// Paints a colour (a byte for each colour component of the destination, then an alpha byte) through the last
/// component of `mask`.
void kx_affine_paint_colour_mask(const kx::ImageTarget &target, const kx_pixmap &mask,
                                 const kx::ImagePlacement &placement, const uint8_t *color);
