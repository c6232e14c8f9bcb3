// The scan converters behind kx_new_rasterizer, and what they share.
#pragma once

#include "render/scan/rasterizer.h"
#include "runtime/memory.h"

#include <algorithm>
#include <cmath>

/// Anti-aliases on a grid of samples; with one sample to a pixel, it fills sharply.
kx_rasterizer *kx_new_edge_list(kx_context *ctx);

/// Paints whole pixels: those whose centre lies inside the shape, or else all that it touches.
kx_rasterizer *kx_new_edge_buffer(kx_context *ctx, bool centre);

namespace kx {

/// A position in a converter's own units.
struct GridPoint {
    int x, y;
};

/// An edge of a converter, stored from top to bottom.
struct Edge {
    GridPoint top, bottom;
    int winding; ///< +1 when it was drawn downwards, else -1.
};

constexpr Edge make_edge(GridPoint from, GridPoint to)
{
    return from.y <= to.y ? Edge{from, to, +1} : Edge{to, from, -1};
}

inline bool has_nan(kx_point a, kx_point b)
{
    return std::isunordered(a.x, a.y) || std::isunordered(b.x, b.y);
}

/// A coordinate in pixels, clamped and multiplied by `units` to the pixel.
inline float to_units(float pixels, int units)
{
    constexpr float limit = max_raster_coordinate;
    return std::clamp(pixels, -limit, limit) * static_cast<float>(units);
}

/// Divisions by a positive number that round down and up.
constexpr int floor_div(int value, int divisor)
{
    return value / divisor - (value % divisor < 0);
}

constexpr int ceil_div(int value, int divisor)
{
    return -floor_div(-value, divisor);
}

inline void grow_box(kx_irect &box, kx_irect more)
{
    box = {std::min(box.x0, more.x0), std::min(box.y0, more.y0), std::max(box.x1, more.x1), std::max(box.y1, more.y1)};
}

constexpr kx_irect box_of(const Edge &edge)
{
    return {std::min(edge.top.x, edge.bottom.x), edge.top.y, std::max(edge.top.x, edge.bottom.x), edge.bottom.y};
}

/// Tells inside from outside by the sum of the windings to the left.
class FillRule {
public:
    explicit FillRule(bool even_odd) : significant_bits_{even_odd ? 1 : ~0} {}
    bool inside(int winding) const { return (winding & significant_bits_) != 0; }

private:
    int significant_bits_;
};

} // namespace kx
