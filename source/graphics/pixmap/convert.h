// Converting pixmaps between colour spaces, beyond what the public interface offers.
#pragma once

#include "kelvo/pixmap.h"
#include "support/function_ref.h"

#include <utility>

namespace kx {

/// Converts a pixmap into `ds` over its own samples, as kx_convert_pixmap would into a copy, when nothing else holds
/// it, its pixels keep their size and the colour engine does the work, whose loops read each pixel before writing it.
/// Answers false, having changed nothing, otherwise.
bool convert_pixmap_in_place(kx_context *ctx, kx_pixmap &pix, kx_colorspace *ds, const kx_colorspace *proof,
                             const kx_default_colorspaces *defaults, const kx_color_params *params);

/// The columns of row `y` that may hold anything, as a half-open range in the pixmap's coordinates.
using ColumnsOfRow = FunctionRef<std::pair<int, int>(int y)>;

/// For a pixmap with alpha that is mostly clear, such as a group's layer: converts into `ds`, in place, the pixels that
/// hold a sample other than zero among the columns given, as kx_convert_pixmap would into a copy keeping alpha. Every
/// other pixel is zero before and after, as a pixel of zero alpha is in every space, and is not written. The caller
/// owns every sample of `pix`. Answers false, having changed nothing, when its pixels would change size or the colour
/// engine would not do the work, as convert_pixmap_in_place does.
bool convert_drawn_pixels_in_place(kx_context *ctx, kx_pixmap &pix, kx_colorspace *ds,
                                   const kx_default_colorspaces *defaults, ColumnsOfRow columns);

/// The same into a new pixmap, for any pixmap: every pixel that is not converted comes out zero.
kx_pixmap *convert_drawn_pixels(kx_context *ctx, const kx_pixmap &pix, kx_colorspace *ds,
                                const kx_default_colorspaces *defaults);

} // namespace kx
