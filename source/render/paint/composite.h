// Combining one pixmap with another where they overlap. Alphas run from 0 to 255. Nothing here allocates or throws, and
// pixmaps whose layouts do not fit together are left alone.
#pragma once

#include "kelvo/draw.h"
#include "support/function_ref.h"

#include <span>

namespace kx {

/// The columns of one row from x0 up to x1; empty while x0 >= x1.
struct ColumnRun {
    int x0, x1;
};

} // namespace kx

/// Source over destination. The two have equally many colour components.
void kx_composite_pixmap(kx_pixmap &dest, const kx_pixmap &source, int alpha);
void kx_composite_pixmap_in_box(kx_pixmap &dest, const kx_pixmap &source, int alpha, kx_irect box);
/// The same only over the run of columns that `runs` gives for each row of the source, from its top down. Before each
/// row, `ready` is called with its box: it makes that ready in `dest`, or answers true when it lies on blank paper
/// whose bytes are all `paper`, which the row is then laid over without reading `dest`. It may answer true only when
/// kx_can_composite_over_paper.
void kx_composite_pixmap_runs(kx_pixmap &dest, const kx_pixmap &source, int alpha, std::span<const kx::ColumnRun> runs,
                              kx::FunctionRef<bool(kx_irect)> ready, int paper = 0);
void kx_composite_pixmap_overprint(kx_pixmap &dest, const kx_pixmap &source, kx_overprint_mask overprint);

/// Whether `source` can be laid over blank paper in `dest` without reading it: three colours without alpha, at full
/// alpha.
bool kx_can_composite_over_paper(const kx_pixmap &dest, const kx_pixmap &source, int alpha);

/// Adds the last component of `source`, as coverage, to a one-component destination.
void kx_merge_pixmap_alpha(kx_pixmap &dest, const kx_pixmap &source, int alpha);

/// Moves `dest` towards a source of the same layout by a one-component mask, except where the source is transparent.
void kx_lerp_pixmap_through_mask(kx_pixmap &dest, const kx_pixmap &source, const kx_pixmap &mask);

/// Moves each byte of `dest` towards that of `toward`, or towards 0 without it, by what the one-component `mask` lacks
/// of 255: `dest` becomes what it would have been with the mask as a further opacity. `toward` has the layout of
/// `dest`.
void kx_fade_pixmap_through_mask(kx_pixmap &dest, const kx_pixmap *toward, const kx_pixmap &mask);

/// Replaces `backdrop` by `source` in proportion to the one-component `shape` (ISO 32000-1, 11.4.6).
void kx_knockout_pixmap(kx_pixmap &backdrop, const kx_pixmap &source, const kx_pixmap &shape);
