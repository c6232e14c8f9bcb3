// Resolving ranges that overlap, in time that depends on their number and not on their lengths.
#pragma once

#include "runtime/vector.h"

namespace pdf {

/// Calls `visit(range, low, high)`, in ascending order, for stretches of the keys that any range covers, each with the
/// covering range of the highest `rank`. The ranges are sorted by their member `low`; `high` is their last key.
template <class Range>
void for_each_uppermost(kx_context *ctx, std::span<const Range> ranges, auto rank, auto visit)
{
    const auto ranks_lower = [&](const Range *a, const Range *b) { return rank(*a) < rank(*b); };
    kx::Vector<const Range *> begun{ctx}; // A heap. A range that has ended leaves when it comes to the top.
    auto next = ranges.begin();
    uint64_t key = 0;
    while (next != ranges.end() || !begun.empty()) {
        if (begun.empty())
            key = next->low;
        for (; next != ranges.end() && next->low <= key; ++next) {
            begun.push(&*next);
            std::push_heap(begun.begin(), begun.end(), ranks_lower);
        }

        const Range &top = *begun.front();
        if (top.high < key) {
            std::pop_heap(begun.begin(), begun.end(), ranks_lower);
            begun.pop();
            continue;
        }
        const uint32_t last = next == ranges.end() ? top.high : std::min<uint32_t>(top.high, next->low - 1);
        visit(top, static_cast<uint32_t>(key), last);
        key = uint64_t{last} + 1;
    }
}

} // namespace pdf
