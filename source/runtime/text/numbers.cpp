// Conversions between numbers and decimal text.
#include "kelvo/strings.h"
#include "support/ascii.h"
#include "support/checked.h"
#include "support/shortest_digits.h"

#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace {

constexpr int fraction_bits = 23;
constexpr uint32_t hidden_bit = 1u << fraction_bits;
constexpr int subnormal_exponent = -149; // Of a float's lowest bit.
constexpr uint32_t infinity_bits = 0x7F800000;

// What the exponents of the largest and the smallest float ask for.
constexpr kx::PowersOfTen<-37, 46> powers_of_ten;

kx::WideFloat decompose(float value)
{
    const auto bits = std::bit_cast<uint32_t>(value);
    const uint32_t fraction = bits & (hidden_bit - 1);
    const int biased = static_cast<int>((bits & infinity_bits) >> fraction_bits);
    if (biased == 0)
        return {fraction, subnormal_exponent};
    return {fraction | hidden_bit, subnormal_exponent + biased - 1};
}

float out_of_range(float result)
{
    errno = ERANGE;
    return result;
}

/// digits * 10^exponent, where the digits are the first nine significant ones: enough to tell the magnitude.
struct Decimal {
    uint32_t digits = 0;
    int64_t exponent = 0;
    bool has_digits = false;

    /// Where the first significant digit is, counting from the point: 1 for 1 to 9.99.
    int64_t magnitude() const
    {
        int64_t places = exponent;
        for (uint32_t rest = digits; rest != 0; rest /= 10)
            ++places;
        return places;
    }
};

/// Every digit counts, so that the result is the float nearest to the text, with ties to even.
float to_float(Decimal number, std::string_view text)
{
    float value = 0;
    if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc{})
        return value;
    return out_of_range(number.magnitude() > 0 ? INFINITY : 0);
}

/// Passes over digits with an optional point, and keeps the first nine significant ones.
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

    const char *number_start = text;
    if (Decimal number = read_digits(text); number.has_digits) {
        number.exponent += read_exponent(text);
        return std::copysign(to_float(number, {number_start, text}), sign);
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
    // Stay clear of the ends, where a reader that rounds less carefully than kx_strtof could take the neighbour.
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
