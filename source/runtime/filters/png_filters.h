// The row filters of PNG (ISO/IEC 15948, clause 9), which PDF uses as predictors.
#pragma once

#include "support/bytes.h"

namespace kx {

/// Undoes filter `type` in place. `above` is the row before, as long as `row`, and all zeros for the first. Answers
/// false, changing nothing, for a type that PNG does not have.
bool unfilter_png_row(int type, MutableBytes row, const uint8_t *above, size_t bytes_per_pixel);

} // namespace kx
