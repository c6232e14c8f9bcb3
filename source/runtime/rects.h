// Rectangles for loops that bound many of them, inline; the exported functions of kelvo/geometry.h are these.
#pragma once

#include "kelvo/geometry.h"

#include <algorithm>

namespace kx {

template <class Rect>
constexpr bool is_empty(Rect r)
{
    return r.x0 == r.x1 || r.y0 == r.y1;
}

/// A rectangle whose corners are the wrong way round stands for the whole plane.
template <class Rect>
constexpr bool is_infinite(Rect r)
{
    return r.x0 > r.x1 || r.y0 > r.y1;
}

/// The smallest rectangle around both, whatever they are.
constexpr kx_rect bound(kx_rect a, kx_rect b)
{
    return {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
}

constexpr kx_rect rect_at(kx_point p)
{
    return {p.x, p.y, p.x, p.y};
}

/// kx_union_rect.
constexpr kx_rect union_rect(kx_rect a, kx_rect b)
{
    if (is_empty(b))
        return a;
    if (is_empty(a))
        return b;
    if (is_infinite(a))
        return a;
    return is_infinite(b) ? b : bound(a, b);
}

/// kx_rect_from_quad.
constexpr kx_rect rect_from_quad(const kx_quad &q)
{
    return bound(bound(rect_at(q.ul), rect_at(q.ur)), bound(rect_at(q.ll), rect_at(q.lr)));
}

} // namespace kx
