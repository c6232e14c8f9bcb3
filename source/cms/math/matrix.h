// 3 x 3 algebra.
#pragma once

#include <array>
#include <optional>

#include "cms/math/colour_spaces.h"

namespace kx::cms {

using Vec3 = std::array<double, 3>;

/// Row by row; applies to column vectors.
using cmsMat3 = std::array<double, 9>;

constexpr Vec3 to_vector(const cmsXYZ &xyz)
{
    return {xyz.X, xyz.Y, xyz.Z};
}

constexpr cmsMat3 diagonal(const Vec3 &values)
{
    return {values[0], 0, 0, 0, values[1], 0, 0, 0, values[2]};
}

inline constexpr cmsMat3 cmsMat3Identity = diagonal({1, 1, 1});

/// Whether every element is closer to the identity's than `tolerance`, by default one step of a word.
bool cmsMat3IsIdentity(const cmsMat3 &matrix, double tolerance = 1.0 / word_max);

cmsMat3 cmsMat3Mul(const cmsMat3 &left, const cmsMat3 &right);
Vec3 multiply(const cmsMat3 &matrix, const Vec3 &vector);
cmsMat3 scaled(cmsMat3 matrix, double factor);

/// Nothing for a matrix that is singular or nearly so.
std::optional<cmsMat3> cmsMat3Inverse(const cmsMat3 &matrix);

/// The x for which `matrix` x = `b`.
std::optional<Vec3> cmsMat3Solve(const cmsMat3 &matrix, const Vec3 &b);

} // namespace kx::cms
