// The parts of Grisu2 that floats and doubles share (Loitsch, "Printing Floating-Point Numbers Quickly and Accurately
// with Integers", 2010): powers of ten with 64-bit significands, and the digit generator.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

namespace kx {

/// significand * 2^exponent
struct WideFloat {
    uint64_t significand;
    int exponent;
};

/// The same value with the top bit of the significand, which must not be 0, set.
constexpr WideFloat normalized(WideFloat x)
{
    const int shift = std::countl_zero(x.significand);
    return {x.significand << shift, x.exponent - shift};
}

/// The high half of the product, rounded.
constexpr WideFloat operator*(WideFloat x, WideFloat y)
{
    constexpr uint64_t low = 0xFFFFFFFF;
    const uint64_t a = x.significand >> 32, b = x.significand & low;
    const uint64_t c = y.significand >> 32, d = y.significand & low;
    const uint64_t middle = (b * d >> 32) + (a * d & low) + (b * c & low) + (uint64_t{1} << 31);
    return {a * c + (a * d >> 32) + (b * c >> 32) + (middle >> 32), x.exponent + y.exponent + 64};
}

/// 10^First to 10^Last, normalised and rounded to nearest, worked out at compile time.
template <int First, int Last>
class PowersOfTen {
public:
    constexpr PowersOfTen()
    {
        Fixed power = one();
        for (int k = 0; k <= Last; ++k, multiply_by_ten(power))
            powers_[k - First] = rounded(power);
        power = one();
        for (int k = 0; k >= First; --k, divide_by_ten(power))
            powers_[k - First] = rounded(power);
    }

    constexpr WideFloat operator[](int k) const { return powers_[k - First]; }

private:
    // A fixed-point number in 32-bit limbs, the lowest first. A limb holds more than nine decimal digits, and the spare
    // limbs keep over 65 significant bits in the smallest power.
    static constexpr int fraction_limbs = -First / 9 + 4;
    static constexpr int limb_count = fraction_limbs + Last / 9 + 2;
    using Fixed = std::array<uint32_t, limb_count>;

    static constexpr Fixed one()
    {
        Fixed x{};
        x[fraction_limbs] = 1;
        return x;
    }

    static constexpr void multiply_by_ten(Fixed &x)
    {
        uint64_t carry = 0;
        for (uint32_t &limb : x) {
            carry += uint64_t{limb} * 10;
            limb = static_cast<uint32_t>(carry);
            carry >>= 32;
        }
    }

    static constexpr void divide_by_ten(Fixed &x)
    {
        uint64_t rest = 0;
        for (uint32_t *limb = x.data() + limb_count; limb != x.data();) {
            rest = rest << 32 | *--limb;
            *limb = static_cast<uint32_t>(rest / 10);
            rest %= 10;
        }
    }

    static constexpr WideFloat rounded(const Fixed &x)
    {
        const uint32_t *top = &x.back();
        while (*top == 0)
            --top;
        const int shift = std::countl_zero(*top);
        const uint64_t high = (uint64_t{top[0]} << 32 | top[-1]) << shift;
        const uint64_t low = uint64_t{top[-2]} << shift;
        const int lowest_limb = static_cast<int>(top - x.data()) - 1 - fraction_limbs;
        return {(high | low >> 32) + (low >> 31 & 1), 32 * lowest_limb - shift};
    }

    std::array<WideFloat, Last - First + 1> powers_{};
};

/// The numbers that round to a value, bounded by two significands that share one exponent.
struct RoundingInterval {
    WideFloat lower, upper;
};

/// The interval around a binary floating-point value, with its upper end normalised. The gap below a power of two,
/// whose significand is just the hidden bit, is half as wide.
constexpr RoundingInterval rounding_interval(WideFloat value, uint64_t hidden_bit)
{
    const auto [f, e] = value;
    const WideFloat upper = normalized({2 * f + 1, e - 1});
    const WideFloat lower = f == hidden_bit ? WideFloat{4 * f - 1, e - 2} : WideFloat{2 * f - 1, e - 1};
    return {{lower.significand << (lower.exponent - upper.exponent), upper.exponent}, upper};
}

/// The number is its digits times 10^exponent.
struct DecimalDigits {
    int count;
    int exponent;
};

/// Writes, unterminated, the fewest digits of a number inside the interval times power. The power must bring the
/// exponent of that product to between -60 and -55.
constexpr DecimalDigits shortest_digits(RoundingInterval interval, WideFloat power, char *digits)
{
    // Each product may be off by one in its last place.
    const WideFloat scaled = interval.upper * power;
    uint64_t rest = scaled.significand - 1;
    uint64_t slack = rest - ((interval.lower * power).significand + 1);

    const int point = -scaled.exponent;
    DecimalDigits result{0, 3};
    const auto append = [&](uint64_t digit) {
        if (digit != 0 || result.count != 0)
            digits[result.count++] = static_cast<char>('0' + digit);
        --result.exponent;
    };

    for (uint32_t divisor = 100; divisor != 0; divisor /= 10) {
        const uint64_t digit = static_cast<uint32_t>(rest >> point) / divisor;
        append(digit);
        rest -= digit * divisor << point;
        if (rest <= slack)
            return result;
    }
    do {
        rest *= 10;
        slack *= 10;
        append(rest >> point);
        rest &= (uint64_t{1} << point) - 1;
    } while (rest > slack);
    return result;
}

} // namespace kx
