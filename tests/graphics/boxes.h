// Rectangles in a form that tests can match and print.
#pragma once

#include "kelvo/geometry.h"

#include <array>
#include <gmock/gmock.h>

namespace kx::test {

inline std::array<float, 4> edges(kx_rect box)
{
    return {box.x0, box.y0, box.x1, box.y1};
}

/// Matches the edges of a box that is near `expected`.
inline auto is_near(kx_rect expected, float tolerance = 1e-4f)
{
    return testing::Pointwise(testing::FloatNear(tolerance), edges(expected));
}

} // namespace kx::test
