// The 16.16 arithmetic of the word interpolators.
//
// Products wrap modulo 2^32 on purpose: a full-range difference times a fraction passes 2^31, and the rounding below
// is exact for identity tables only with that wrap. So sums are unsigned, and become signed just before a shift.
#pragma once

#include <algorithm>
#include <cstdint>

#include "cms/math/samples.h"

namespace kx::cms {

/// Where an input falls along one axis of a table.
struct AxisPoint {
    uint32_t offset;   ///< Of the node at or below the input.
    uint32_t step;     ///< From there to the next node; 0 when the input lies on the node.
    uint32_t fraction; ///< Of the way to the next node, in 65536ths.
};

/// `domain` is the number of the axis's last node.
constexpr AxisPoint locate(Word input, uint32_t domain, uint32_t stride)
{
    const uint32_t scaled = input * domain;
    const uint32_t position = scaled + (scaled + 0x7FFF) / 0xFFFF;
    const uint32_t fraction = position & 0xFFFF;
    return {(position >> 16) * stride, fraction != 0 ? stride : 0, fraction};
}

constexpr Word lerp(uint32_t fraction, Word low, Word high)
{
    return static_cast<Word>(low + ((static_cast<uint32_t>(high - low) * fraction + 0x8000) >> 16));
}

/// The path from a cell's base corner to its far corner that takes the axes in order of falling fraction.
class Tetrahedron {
public:
    constexpr Tetrahedron(const AxisPoint &x, const AxisPoint &y, const AxisPoint &z)
    {
        // Sorting by minimum and maximum needs no branch, which photographs would mispredict half the time.
        const auto key = [](const AxisPoint &axis) { return uint64_t{axis.fraction} << 32 | axis.step; };
        const uint64_t kx = key(x), ky = key(y), kz = key(z);
        const uint64_t first = std::max(std::max(kx, ky), kz);
        const uint64_t last = std::min(std::min(kx, ky), kz);
        const uint64_t middle = kx ^ ky ^ kz ^ first ^ last;

        base_ = x.offset + y.offset + z.offset;
        second_ = base_ + static_cast<uint32_t>(first);
        third_ = second_ + static_cast<uint32_t>(middle);
        far_ = third_ + static_cast<uint32_t>(last);
        first_fraction_ = static_cast<uint32_t>(first >> 32);
        middle_fraction_ = static_cast<uint32_t>(middle >> 32);
        last_fraction_ = static_cast<uint32_t>(last >> 32);
    }

    /// One channel of a table of three inputs; `table` points at that channel of the first node.
    constexpr Word interpolate(const Word *table) const
    {
        const auto rounded = static_cast<int32_t>(rest(table) + 0x8001);
        const auto sum = static_cast<uint32_t>(rounded) + static_cast<uint32_t>(rounded >> 16);
        return static_cast<Word>(table[base_] + (sum >> 16));
    }

    /// The same for a slice of a table of more inputs, which rounds in its own way.
    constexpr Word interpolate_slice(const Word *table) const
    {
        const uint32_t sum = rest(table);
        const auto carry = static_cast<uint32_t>(static_cast<int32_t>(sum + 0x7FFF) / 0xFFFF);
        return static_cast<Word>(table[base_] + ((sum + carry + 0x8000) >> 16));
    }

    /// One channel of a table of four inputs, whose first input picks the two slices.
    constexpr Word interpolate_between(const AxisPoint &slices, const Word *table) const
    {
        const Word *lower = table + slices.offset;
        return lerp(slices.fraction, interpolate_slice(lower), interpolate_slice(lower + slices.step));
    }

private:
    constexpr uint32_t rest(const Word *table) const
    {
        const uint32_t a = table[base_], b = table[second_], c = table[third_], d = table[far_];
        return (b - a) * first_fraction_ + (c - b) * middle_fraction_ + (d - c) * last_fraction_;
    }

    uint32_t base_ = 0, second_ = 0, third_ = 0, far_ = 0;
    uint32_t first_fraction_ = 0, middle_fraction_ = 0, last_fraction_ = 0;
};

} // namespace kx::cms
