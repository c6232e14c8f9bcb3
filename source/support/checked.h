// Arithmetic on numbers that come from input: checked where overflow is an error, saturating or wrapping where not.
#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <type_traits>
#include <utility>

namespace kx {

/// The sum as a T, or nothing if it or a partial sum does not fit. Operands may be of any integer types.
template <std::integral T = size_t>
constexpr std::optional<T> checked_add(std::integral auto... terms)
{
    T sum = 0;
    return (__builtin_add_overflow(sum, terms, &sum) || ...) ? std::nullopt : std::optional{sum};
}

/// The product as a T, or nothing if it or a partial product does not fit (so a negative factor of a size fails).
template <std::integral T = size_t>
constexpr std::optional<T> checked_mul(std::integral auto... factors)
{
    T product = 1;
    return (__builtin_mul_overflow(product, factors, &product) || ...) ? std::nullopt : std::optional{product};
}

/// Whether `count` items from `offset` on lie within `size` items.
constexpr bool fits_within(uint64_t offset, uint64_t count, uint64_t size)
{
    return offset <= size && count <= size - offset;
}

/// The T nearest to an integer of another type.
template <std::integral T>
constexpr T saturate(std::integral auto value)
{
    if (std::cmp_less(value, std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (std::cmp_greater(value, std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(value);
}

/// Truncates towards zero like a cast, but gives the nearest T for a value out of range and 0 for NaN.
template <std::integral T, std::floating_point Real>
constexpr T saturate(Real value)
{
    if (value >= static_cast<Real>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    if (value > static_cast<Real>(std::numeric_limits<T>::min()))
        return static_cast<T>(value);
    return value != value ? T{0} : std::numeric_limits<T>::min();
}

constexpr int saturating_add(int a, int b)
{
    return saturate<int>(int64_t{a} + b);
}

constexpr int saturating_sub(int a, int b)
{
    return saturate<int>(int64_t{a} - b);
}

/// Two's-complement arithmetic, for formats whose results are defined modulo the word size.
template <std::integral T>
constexpr T wrapping_add(T a, std::type_identity_t<T> b)
{
    __builtin_add_overflow(a, b, &a);
    return a;
}

template <std::integral T>
constexpr T wrapping_sub(T a, std::type_identity_t<T> b)
{
    __builtin_sub_overflow(a, b, &a);
    return a;
}

template <std::integral T>
constexpr T wrapping_mul(T a, std::type_identity_t<T> b)
{
    __builtin_mul_overflow(a, b, &a);
    return a;
}

/// value / divisor rounded up, for value >= 0 and divisor > 0. Cannot overflow.
template <std::integral T>
constexpr T divide_up(T value, std::type_identity_t<T> divisor)
{
    return value / divisor + (value % divisor != 0);
}

/// Like std::clamp, but NaN gives `low`.
template <class T>
constexpr T clamp(T value, std::type_identity_t<T> low, std::type_identity_t<T> high)
{
    return value > low ? (value < high ? value : high) : low;
}

} // namespace kx
