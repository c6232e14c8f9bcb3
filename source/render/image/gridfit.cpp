#include "render/image/affine.h"

#include <cmath>
#include <limits>

namespace {

/// An edge this close to a pixel boundary counts as lying on it.
constexpr float tolerance = 0.001f;

float tolerant_floor(float value)
{
    const float whole = std::trunc(value);
    return whole - value > tolerance ? whole - 1 : whole;
}

float tolerant_ceil(float value)
{
    return -tolerant_floor(-value);
}

float nearest(float value)
{
    return std::floor(value + 0.5f);
}

/// Rounds the edge at `offset`, and then the size that reaches from there to the other edge.
void fit(float &size, float &offset, float (&round_offset)(float), float (&round_size)(float))
{
    const float fitted = round_offset(offset);
    size = round_size(size + (offset - fitted));
    offset = fitted;
}

void fit_axis(bool as_tiled, float &size, float &offset)
{
    if (as_tiled)
        fit(size, offset, nearest, nearest);
    else if (size > 0)
        fit(size, offset, tolerant_floor, tolerant_ceil);
    else if (size < 0)
        fit(size, offset, tolerant_ceil, tolerant_floor);
}

bool is_negligible(float value)
{
    return std::abs(value) < std::numeric_limits<float>::epsilon();
}

} // namespace

kx_matrix kx_gridfit_matrix(bool as_tiled, kx_matrix m)
{
    if (is_negligible(m.b) && is_negligible(m.c)) {
        fit_axis(as_tiled, m.a, m.e);
        fit_axis(as_tiled, m.d, m.f);
    } else if (is_negligible(m.a) && is_negligible(m.d)) {
        fit_axis(as_tiled, m.c, m.e);
        fit_axis(as_tiled, m.b, m.f);
    }
    return m;
}
