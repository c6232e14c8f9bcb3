// Reading the arrays of numbers that colour spaces, functions and shadings are made of. Missing items read as 0.
#pragma once

#include "kelvo/pdf/object.h"

#include <span>

namespace pdf {

inline void read_reals(kx_context *ctx, pdf_obj *array, std::span<float> values)
{
    for (int index = 0; float &value : values)
        value = pdf_array_get_real(ctx, array, index++);
}

/// Two numbers that map or limit a value. The first is not always the smaller.
struct Interval {
    float low;
    float high;
};

/// Reads the pair of items `2 * index` and `2 * index + 1`.
inline Interval read_interval(kx_context *ctx, pdf_obj *array, int index)
{
    return {pdf_array_get_real(ctx, array, 2 * index), pdf_array_get_real(ctx, array, 2 * index + 1)};
}

inline void read_intervals(kx_context *ctx, pdf_obj *array, std::span<Interval> intervals)
{
    for (int index = 0; Interval & interval : intervals)
        interval = read_interval(ctx, array, index++);
}

} // namespace pdf
