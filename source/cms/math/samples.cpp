/*
 * Converts between float and binary16 on the bit patterns. Both directions set the sign aside, so
 * that plain unsigned comparisons can sort the magnitude into infinity or NaN, subnormal and
 * normal, and put it back at the end.
 */
#include "cms/math/samples.h"

#include <bit>

namespace kx::cms {
namespace {

constexpr int half_mantissa_bits = 10;
constexpr int half_bias = 15;
constexpr uint32_t half_infinity = 0x7C00;
constexpr uint32_t half_sign = 0x8000;
constexpr float smallest_half = 0x1p-24f;
constexpr float smallest_normal_half = 0x1p-14f;
constexpr float first_half_overflow = 0x1p16f;

constexpr int float_mantissa_bits = 23;
constexpr int float_bias = 127;
constexpr uint32_t float_infinity = 0x7F800000;
constexpr uint32_t float_sign = 0x80000000;

constexpr int mantissa_shift = float_mantissa_bits - half_mantissa_bits;
constexpr uint32_t bias_difference = (float_bias - half_bias) << float_mantissa_bits;

uint32_t half_magnitude(uint32_t bits)
{
    if (bits >= float_infinity)
        return half_infinity | (bits - float_infinity) >> mantissa_shift;
    const float value = std::bit_cast<float>(bits);
    if (value >= first_half_overflow)
        return half_infinity;
    // Subnormal halves count steps of 2^-24, and the cast drops the remainder: 2^-15 gives 512,
    // and anything below one step gives 0.
    if (value < smallest_normal_half)
        return static_cast<uint32_t>(value / smallest_half);
    // Rebiases the exponent and cuts 13 mantissa bits: 1.0 goes from 0x3F800000 to 0x3C00.
    return (bits - bias_difference) >> mantissa_shift;
}

uint32_t float_magnitude(uint32_t bits)
{
    if (bits >= half_infinity)
        return float_infinity | (bits - half_infinity) << mantissa_shift;
    // Zero and subnormals have no implicit leading one, so they are scaled by value; a float holds
    // the result exactly.
    if (bits >> half_mantissa_bits == 0)
        return std::bit_cast<uint32_t>(static_cast<float>(bits) * smallest_half);
    return (bits << mantissa_shift) + bias_difference;
}

} // namespace

Half::Half(float value)
{
    const auto bits = std::bit_cast<uint32_t>(value);
    bits_ = static_cast<uint16_t>((bits & float_sign ? half_sign : 0) | half_magnitude(bits & ~float_sign));
}

Half::operator float() const
{
    return std::bit_cast<float>((bits_ & half_sign ? float_sign : 0) | float_magnitude(bits_ & ~half_sign));
}

} // namespace kx::cms
