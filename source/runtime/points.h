// Points as vectors.
#pragma once

#include "kelvo/geometry.h"

#include <cmath>

constexpr kx_point operator+(kx_point a, kx_point b)
{
    return {a.x + b.x, a.y + b.y};
}

constexpr kx_point operator-(kx_point a, kx_point b)
{
    return {a.x - b.x, a.y - b.y};
}

constexpr kx_point operator-(kx_point v)
{
    return {-v.x, -v.y};
}

constexpr kx_point operator*(kx_point v, float factor)
{
    return {v.x * factor, v.y * factor};
}

constexpr kx_point operator/(kx_point v, float divisor)
{
    return {v.x / divisor, v.y / divisor};
}

namespace kx {

inline float length_of(kx_point v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}

/// The rectangle that reaches this far to either side of a point.
constexpr kx_rect rect_around(kx_point centre, float half_width = 0, float half_height = 0)
{
    return {centre.x - half_width, centre.y - half_height, centre.x + half_width, centre.y + half_height};
}

} // namespace kx
