// Turning a number known only at run time into a constant of the compiler's, for loops that are to be unrolled for
// the usual cases.
#pragma once

#include <type_traits>

namespace kx {

/// Calls `visit` with `value` as a std::integral_constant when it is one of `Values`, and otherwise with 0, which
/// stands for a general case.
template <int First, int... Rest>
constexpr decltype(auto) with_constant(int value, auto visit)
{
    if (value == First)
        return visit(std::integral_constant<int, First>{});
    if constexpr (sizeof...(Rest) > 0)
        return with_constant<Rest...>(value, visit);
    else
        return visit(std::integral_constant<int, 0>{});
}

} // namespace kx
