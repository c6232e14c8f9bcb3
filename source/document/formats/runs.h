// Finding runs in a row, for the run-length formats. Each format has its own rules for what to make of them.
#pragma once

#include "support/bytes.h"

#include <algorithm>

namespace kx {

/// A row of `count` units, pixels or bytes, of `size` bytes each.
struct UnitRow {
    const uint8_t *bytes;
    size_t count;
    size_t size = 1;

    const uint8_t *operator[](size_t x) const { return bytes + x * size; }

    /// Whether the unit has a successor and equals it.
    bool repeats(size_t x) const { return x + 1 < count && std::equal((*this)[x], (*this)[x + 1], (*this)[x + 1]); }

    /// How many units from `x` on are all equal, or else each differ from the one before.
    size_t run(size_t x, bool equal, size_t limit) const
    {
        size_t length = 1;
        while (length < limit && x + length < count && repeats(x + length - 1) == equal)
            ++length;
        return length;
    }
};

} // namespace kx
