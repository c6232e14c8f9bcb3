/*
 * Works on 3 x 3 matrices as plain values: each operation returns a new one, so a result may be
 * assigned over an argument. cmsMat3Solve goes through cmsMat3Inverse and passes on its refusal of
 * a matrix whose determinant is too small.
 */
#include "cms/math/matrix.h"

#include <algorithm>
#include <cmath>

namespace kx::cms {

bool cmsMat3IsIdentity(const cmsMat3 &matrix, double tolerance)
{
    // The comparison is strict, so a tolerance of 0 rejects even the exact identity, and a NaN
    // element fails.
    return std::equal(matrix.begin(), matrix.end(), cmsMat3Identity.begin(),
                      [tolerance](double a, double b) { return std::abs(a - b) < tolerance; });
}

cmsMat3 cmsMat3Mul(const cmsMat3 &left, const cmsMat3 &right)
{
    cmsMat3 product{};
    for (size_t row = 0; row < 3; ++row)
        for (size_t column = 0; column < 3; ++column)
            for (size_t k = 0; k < 3; ++k)
                product[3 * row + column] += left[3 * row + k] * right[3 * k + column];
    return product;
}

Vec3 multiply(const cmsMat3 &matrix, const Vec3 &vector)
{
    Vec3 product{};
    for (size_t row = 0; row < 3; ++row)
        for (size_t k = 0; k < 3; ++k)
            product[row] += matrix[3 * row + k] * vector[k];
    return product;
}

cmsMat3 scaled(cmsMat3 matrix, double factor)
{
    for (double &element : matrix)
        element *= factor;
    return matrix;
}

std::optional<cmsMat3> cmsMat3Inverse(const cmsMat3 &matrix)
{
    constexpr double smallest_determinant = 1e-4;

    // Indices wrap, which gives each cofactor its sign.
    const auto at = [&](size_t row, size_t column) { return matrix[3 * (row % 3) + column % 3]; };
    // For (0, 1) this is at(1, 2) * at(2, 0) - at(1, 0) * at(2, 2), the minor already negated.
    const auto cofactor = [&](size_t row, size_t column) {
        return at(row + 1, column + 1) * at(row + 2, column + 2) - at(row + 1, column + 2) * at(row + 2, column + 1);
    };
    const double determinant = cofactor(0, 1) * at(0, 1) + cofactor(0, 0) * at(0, 0) + cofactor(0, 2) * at(0, 2);
    // The limit is absolute, not relative to the elements: 0.04 times the identity has determinant
    // 0.000064 and is refused.
    if (std::abs(determinant) < smallest_determinant)
        return std::nullopt;

    cmsMat3 inverse;
    // The swapped arguments transpose the cofactors, as an inverse requires.
    for (size_t row = 0; row < 3; ++row)
        for (size_t column = 0; column < 3; ++column)
            inverse[3 * row + column] = cofactor(column, row) / determinant;
    return inverse;
}

std::optional<Vec3> cmsMat3Solve(const cmsMat3 &matrix, const Vec3 &b)
{
    const auto inverse = cmsMat3Inverse(matrix);
    if (!inverse)
        return std::nullopt;
    return multiply(*inverse, b);
}

} // namespace kx::cms
