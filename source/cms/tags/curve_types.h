// Curves inside other tag types.
#pragma once

#include "cms/io/stream.h"
#include "cms/math/curve.h"

namespace kx::cms {

/// A bare table of entries of one byte or two.
Owner<cmsToneCurve> read_curve_table(Stream &in, uint32_t entries, uint32_t entry_size);

/// A 'curv' or 'para' with its type base.
Owner<cmsToneCurve> cmsLoadEmbeddedCurve(Stream &in);
void store_embedded_curve(Stream &out, const cmsToneCurve &curve);

/// The most entries that a table in a profile may have.
inline constexpr uint32_t max_stored_entries = 0x7FFF;

/// Function n of a parametricCurveType is parametric type n + 1, up to this one.
inline constexpr int32_t last_stored_formula = 5;

} // namespace kx::cms
