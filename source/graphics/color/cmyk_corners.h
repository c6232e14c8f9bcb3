// What the sixteen overprints of solid inks look like, for converting CMYK without a colour engine.
#pragma once

#include <array>
#include <cstddef>

namespace kx {

/// Red, green and blue of each corner of the CMYK cube, indexed by the bits CMYK.
inline constexpr std::array<std::array<float, 3>, 16> cmyk_corners{{
    {1, 1, 1},
    {0.1373f, 0.1216f, 0.1255f},
    {1, 0.9490f, 0},
    {0.1098f, 0.1020f, 0},
    {0.9255f, 0, 0.5490f},
    {0.1412f, 0, 0},
    {0.9294f, 0.1098f, 0.1412f},
    {0.1333f, 0, 0},
    {0, 0.6784f, 0.9373f},
    {0, 0.0588f, 0.1412f},
    {0, 0.6510f, 0.3137f},
    {0, 0.0745f, 0},
    {0.1804f, 0.1922f, 0.5725f},
    {0, 0, 0.0078f},
    {0.2118f, 0.2119f, 0.2235f},
    {0, 0, 0},
}};

/// The weight of each corner in a colour: the product, over the inks, of the amount where the corner has that ink and
/// of what it lacks to `solid` where it has not.
template <typename T>
constexpr std::array<T, 16> corner_weights(const std::array<T, 4> &inks, const std::array<T, 4> &solid)
{
    std::array<T, 16> weights{1};
#pragma GCC unroll 4
    for (size_t ink = 0; ink < inks.size(); ++ink) {
#pragma GCC unroll 8
        for (size_t corner = size_t{1} << ink; corner > 0; --corner) {
            const T whole = weights[corner - 1];
            weights[2 * corner - 1] = whole * inks[ink];
            weights[2 * corner - 2] = whole * (solid[ink] - inks[ink]);
        }
    }
    return weights;
}

} // namespace kx
