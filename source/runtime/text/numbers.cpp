// Conversions between numbers and decimal text.
#include "kelvo/strings.h"
#include "support/ascii.h"
#include "support/checked.h"
#include "support/shortest_digits.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int fraction_bits = 23;
constexpr uint32_t hidden_bit = 1u << fraction_bits;
constexpr int subnormal_exponent = -149; // Of a float's lowest bit.
constexpr uint32_t infinity_bits = 0x7F800000;

// Outside these powers of ten, nine digits can only overflow or vanish.
constexpr int max_decimal_exponent = 38;
constexpr int min_decimal_exponent = -54;

constexpr kx::PowersOfTen<-37, -min_decimal_exponent> powers_of_ten;

kx::WideFloat decompose(float value)
{
    const auto bits = std::bit_cast<uint32_t>(value);
    const uint32_t fraction = bits & (hidden_bit - 1);
    const int biased = static_cast<int>((bits & infinity_bits) >> fraction_bits);
    if (biased == 0)
        return {fraction, subnormal_exponent};
    return {fraction | hidden_bit, subnormal_exponent + biased - 1};
}

/// value / 2^shift, with ties rounded to even.
uint64_t shift_rounded(uint64_t value, int shift)
{
    const uint64_t half = uint64_t{1} << (shift - 1);
    const uint64_t whole = value >> shift, rest = value & (2 * half - 1);
    return whole + (rest > half || (rest == half && whole % 2 == 1));
}

/// significand * 2^exponent, with the significand's top bit set. Its lowest bit also stands for bits lost below it.
struct Binary {
    uint32_t significand;
    int exponent;
};

Binary short_power_of_ten(int k)
{
    const kx::WideFloat power = powers_of_ten[k];
    return {static_cast<uint32_t>(shift_rounded(power.significand, 32)), power.exponent + 32};
}

Binary multiply(Binary x, Binary y)
{
    const kx::WideFloat product = kx::normalized({uint64_t{x.significand} * y.significand, x.exponent + y.exponent});
    const bool inexact = static_cast<uint32_t>(product.significand) != 0;
    return {static_cast<uint32_t>(product.significand >> 32) | inexact, product.exponent + 32};
}

Binary divide(Binary x, Binary y)
{
    const uint64_t dividend = uint64_t{x.significand} << 32;
    const uint64_t quotient = dividend / y.significand;
    const bool inexact = dividend % y.significand != 0;
    const int excess = quotient > UINT32_MAX;
    return {static_cast<uint32_t>(quotient >> excess) | inexact, x.exponent - y.exponent - 32 + excess};
}

float out_of_range(float result)
{
    errno = ERANGE;
    return result;
}

float round_to_float(Binary x)
{
    constexpr int spare_bits = 31 - fraction_bits;
    const int shift = std::max(spare_bits, subnormal_exponent - x.exponent);
    if (shift > 32)
        return out_of_range(0);
    // The hidden bit, and a carry out of the rounding, add themselves to the exponent field.
    const auto field = static_cast<uint64_t>(x.exponent + shift - subnormal_exponent);
    const uint64_t bits = (field << fraction_bits) + shift_rounded(x.significand, shift);
    if (bits >= infinity_bits)
        return out_of_range(INFINITY);
    return bits == 0 ? out_of_range(0) : std::bit_cast<float>(static_cast<uint32_t>(bits));
}

/// digits * 10^exponent
struct Decimal {
    uint32_t digits = 0;
    int64_t exponent = 0;
    bool has_digits = false;
};

float to_float(Decimal number)
{
    if (number.digits == 0)
        return 0;
    if (number.exponent > max_decimal_exponent)
        return out_of_range(INFINITY);
    if (number.exponent < min_decimal_exponent)
        return out_of_range(0);

    // Move towards the powers that 32 bits hold exactly.
    constexpr int last_exact_power = 13;
    uint32_t digits = number.digits;
    int exponent = static_cast<int>(number.exponent);
    for (; exponent > last_exact_power && digits <= UINT32_MAX / 10; --exponent)
        digits *= 10;
    for (; exponent < -last_exact_power && digits % 10 == 0; ++exponent)
        digits /= 10;

    const int shift = std::countl_zero(digits);
    const Binary value{digits << shift, -shift};
    const Binary power = short_power_of_ten(std::abs(exponent));
    return round_to_float(exponent >= 0 ? multiply(value, power) : divide(value, power));
}

/// Reads digits with an optional point, of which the first nine significant ones count.
Decimal read_digits(const char *&text)
{
    constexpr uint32_t nine_digits = 100'000'000;
    constexpr int exponent_limit = 1000;
    Decimal number;
    for (; kx::is_digit(*text); ++text) {
        number.has_digits = true;
        if (number.digits < nine_digits)
            number.digits = number.digits * 10 + (*text - '0');
        else if (number.exponent < exponent_limit)
            ++number.exponent;
    }
    if (*text != '.')
        return number;
    for (++text; kx::is_digit(*text); ++text) {
        number.has_digits = true;
        if (number.digits < nine_digits) {
            number.digits = number.digits * 10 + (*text - '0');
            --number.exponent;
        }
    }
    return number;
}

int read_exponent(const char *&text)
{
    if (kx::to_lower(*text) != 'e')
        return 0;
    const bool negative = text[1] == '-';
    const char *digits = text + (negative || text[1] == '+' ? 2 : 1);
    if (!kx::is_digit(*digits))
        return 0;
    int exponent = 0;
    for (text = digits; kx::is_digit(*text); ++text) {
        if (exponent < 100)
            exponent = exponent * 10 + (*text - '0');
    }
    return negative ? -exponent : exponent;
}

bool read_word(const char *&text, std::string_view word)
{
    const bool found = kx::equal_ignoring_case({text, kx_strnlen(text, word.size())}, word);
    if (found)
        text += word.size();
    return found;
}

std::optional<float> read_float(const char *&text)
{
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    text += *text == '+';
    const float sign = *text == '-' ? -1 : 1;
    text += *text == '-';

    if (Decimal number = read_digits(text); number.has_digits) {
        number.exponent += read_exponent(text);
        return std::copysign(to_float(number), sign);
    }
    if (read_word(text, "infinity") || read_word(text, "inf"))
        return out_of_range(sign * INFINITY);
    if (read_word(text, "nan"))
        return std::copysign(NAN, -1.0f);
    return std::nullopt;
}

} // namespace

int kx_grisu(float value, char *digits, int *exponent)
{
    // Stay clear of the ends, where a reader that keeps only 32 bits could round the other way.
    constexpr uint64_t margin = 1024;
    kx::RoundingInterval interval = kx::rounding_interval(decompose(value), hidden_bit);
    interval.lower.significand += margin;
    interval.upper.significand -= margin;

    // 1233 / 4096 is log10(2).
    const int missing_bits = -61 - interval.upper.exponent;
    const int k = missing_bits * 1233 / 4096 + (missing_bits > 0);
    const kx::DecimalDigits result = kx::shortest_digits(interval, powers_of_ten[k], digits);
    digits[result.count] = '\0';
    *exponent = result.exponent - k;
    return result.count;
}

float kx_strtof(const char *text, char **end)
{
    const char *rest = text;
    const std::optional<float> value = read_float(rest);
    if (end)
        *end = const_cast<char *>(value ? rest : text);
    return value.value_or(0);
}

float kx_atof(const char *text)
{
    if (!text)
        return 0;
    errno = 0;
    const float value = kx_strtof(text, nullptr);
    if ((errno == ERANGE && value == 0) || std::isnan(value))
        return 1;
    return std::clamp(value, -FLT_MAX, FLT_MAX);
}

int kx_atoi(const char *text)
{
    return kx::saturate<int>(kx_atoi64(text));
}

int64_t kx_atoi64(const char *text)
{
    return text ? std::strtoll(text, nullptr, 10) : 0;
}
