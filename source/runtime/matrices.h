// Matrices compared, inline.
#pragma once

#include "kelvo/geometry.h"

namespace kx {

/// Whether two matrices are the same, coefficient by coefficient.
constexpr bool equal_matrices(kx_matrix a, kx_matrix b)
{
    return a.a == b.a && a.b == b.b && a.c == b.c && a.d == b.d && a.e == b.e && a.f == b.f;
}

} // namespace kx
