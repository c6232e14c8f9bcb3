// The 16.16 arithmetic of the word interpolators.
//
// Products wrap modulo 2^32 on purpose: a full-range difference times a fraction passes 2^31, and the rounding below
// is exact for identity tables only with that wrap. So sums are unsigned, and become signed just before a shift.
#pragma once

#include <cstdint>
#include <cstring>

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

/// Four channels side by side. The formulas below take these or a plain uint32_t, and leave a word in the low half.
using Lanes [[gnu::vector_size(16)]] = uint32_t;
inline constexpr uint32_t lane_count = sizeof(Lanes) / sizeof(uint32_t);

/// One entry of a table, or it and the three that follow.
template <class Value>
Value load_entries(const Word *entries)
{
    if constexpr (std::is_same_v<Value, Lanes>) {
        using Words [[gnu::vector_size(8)]] = Word;
        Words words;
        std::memcpy(&words, entries, sizeof words);
        return __builtin_convertvector(words, Lanes);
    } else {
        return *entries;
    }
}

/// Shifts a two's-complement number.
inline uint32_t signed_shift(uint32_t value, int bits)
{
    return static_cast<uint32_t>(static_cast<int32_t>(value) >> bits);
}

inline Lanes signed_shift(Lanes values, int bits)
{
    using SignedLanes [[gnu::vector_size(16)]] = int32_t;
    return reinterpret_cast<Lanes>(reinterpret_cast<SignedLanes>(values) >> bits);
}

/// Divides a two's-complement number by 65535, towards zero.
template <class Value>
Value signed_divide_by_word_max(Value value)
{
    const Value sign = signed_shift(value, 31);
    const Value magnitude = (value ^ sign) - sign;
    return (((magnitude + (magnitude >> 16) + 1) >> 16) ^ sign) - sign;
}

template <class Value>
Value lerp_words(uint32_t fraction, Value low, Value high)
{
    return low + (((high - low) * fraction + 0x8000) >> 16);
}

inline Word lerp(uint32_t fraction, Word low, Word high)
{
    return static_cast<Word>(lerp_words<uint32_t>(fraction, low, high));
}

/// The path from a cell's base corner to its far corner that takes the axes in order of falling fraction.
class Tetrahedron {
public:
    constexpr Tetrahedron(const AxisPoint &x, const AxisPoint &y, const AxisPoint &z)
    {
        const auto key = [](const AxisPoint &axis) { return uint64_t{axis.fraction} << 32 | axis.step; };
        uint64_t first = key(x), middle = key(y), last = key(z);
        put_larger_first(first, middle);
        put_larger_first(middle, last);
        put_larger_first(first, middle);

        base_ = x.offset + y.offset + z.offset;
        second_ = base_ + static_cast<uint32_t>(first);
        third_ = second_ + static_cast<uint32_t>(middle);
        far_ = third_ + static_cast<uint32_t>(last);
        first_fraction_ = static_cast<uint32_t>(first >> 32);
        middle_fraction_ = static_cast<uint32_t>(middle >> 32);
        last_fraction_ = static_cast<uint32_t>(last >> 32);
    }

    /// For a table of three inputs; `table` points at the wanted channel of the first node.
    template <class Value = uint32_t>
    Value interpolate(const Word *table) const
    {
        const Value rounded = rest<Value>(table) + 0x8001;
        return (load_entries<Value>(table + base_) + ((rounded + signed_shift(rounded, 16)) >> 16)) & word_max;
    }

    /// The same for a slice of a table of more inputs, which rounds in its own way.
    template <class Value = uint32_t>
    Value interpolate_slice(const Word *table) const
    {
        const Value sum = rest<Value>(table);
        const Value carry = signed_divide_by_word_max(sum + 0x7FFF);
        return (load_entries<Value>(table + base_) + ((sum + carry + 0x8000) >> 16)) & word_max;
    }

    /// For a table of four inputs, whose first input picks the two slices.
    template <class Value>
    Value interpolate_between(const AxisPoint &slices, const Word *table) const
    {
        const Word *lower = table + slices.offset;
        return lerp_words(slices.fraction, interpolate_slice<Value>(lower),
                          interpolate_slice<Value>(lower + slices.step)) &
               word_max;
    }

private:
    /// With std::min and std::max compilers branch here, which photographs mispredict half the time.
    static constexpr void put_larger_first(uint64_t &a, uint64_t &b)
    {
        const auto difference = static_cast<int64_t>(a - b);
        const auto shortfall = static_cast<uint64_t>(difference & difference >> 63);
        a -= shortfall;
        b += shortfall;
    }

    template <class Value>
    Value rest(const Word *table) const
    {
        const Value a = load_entries<Value>(table + base_), b = load_entries<Value>(table + second_);
        const Value c = load_entries<Value>(table + third_), d = load_entries<Value>(table + far_);
        return (b - a) * first_fraction_ + (c - b) * middle_fraction_ + (d - c) * last_fraction_;
    }

    uint32_t base_ = 0, second_ = 0, third_ = 0, far_ = 0;
    uint32_t first_fraction_ = 0, middle_fraction_ = 0, last_fraction_ = 0;
};

} // namespace kx::cms
