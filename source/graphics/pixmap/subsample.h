// Reducing pixels by powers of two, as kx_subsample_pixmap does, into another pixmap.
#pragma once

#include "kelvo/pixmap.h"

namespace kx {

/// Averages `src` in blocks of 2^l2factor pixels a side, counted from its top left, into the rows of `dst` from
/// `dst_row` on. A block cut short by the right or bottom edge averages what it holds. `dst` has the layout of `src`
/// and room for the reduced rows.
void subsample_into(kx_context *ctx, const kx_pixmap &src, const kx_pixmap &dst, int dst_row, int l2factor);

} // namespace kx
