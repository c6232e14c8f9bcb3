// Converting pixmaps between colour spaces, beyond what the public interface offers.
#pragma once

#include "kelvo/pixmap.h"

namespace kx {

/// Converts a pixmap into `ds` over its own samples, as kx_convert_pixmap would into a copy, when nothing else holds
/// it, its pixels keep their size and the colour engine does the work, whose loops read each pixel before writing it.
/// Answers false, having changed nothing, otherwise.
bool convert_pixmap_in_place(kx_context *ctx, kx_pixmap &pix, kx_colorspace *ds, const kx_colorspace *proof,
                             const kx_default_colorspaces *defaults, const kx_color_params *params);

} // namespace kx
