// Horizontal differencing (TIFF 6.0, section 14): each sample is stored as its difference from the one to its left.
#pragma once

#include "support/checked.h"

namespace kx {

/// The most components that a pixel of samples smaller than a byte may have.
inline constexpr size_t max_differenced_colors = 32;

struct RowLayout {
    size_t columns, colors, bits;

    size_t stride() const { return static_cast<size_t>(divide_up<uint64_t>(uint64_t{columns} * colors * bits, 8)); }
    size_t bytes_per_pixel() const { return divide_up<size_t>(colors * bits, 8); }
};

bool can_undo_differencing(RowLayout layout);

/// Works in place, on big-endian samples.
void undo_differencing(uint8_t *row, RowLayout layout);

} // namespace kx
