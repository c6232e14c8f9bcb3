#include "script/text/number_text.h"

#include "script/text/unicode.h"
#include "support/shortest_digits.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

constexpr kx::PowersOfTen<-343, 343> scr_cached_powers;

constexpr int fraction_bits = 52;
constexpr std::uint64_t hidden_bit = std::uint64_t{1} << fraction_bits;

kx::WideFloat split(double number)
{
    constexpr int exponent_bias = 1075;
    const auto bits = std::bit_cast<std::uint64_t>(number);
    const std::uint64_t fraction = bits & (hidden_bit - 1);
    const auto exponent = static_cast<int>(bits >> fraction_bits);
    if (exponent == 0)
        return {fraction, 1 - exponent_bias};
    return {fraction + hidden_bit, exponent - exponent_bias};
}

char *append(char *out, std::string_view text)
{
    return std::copy(text.begin(), text.end(), out);
}

char *scr_format_exponent(char *out, int exponent)
{
    constexpr int most_digits = 4;
    out = append(out, exponent < 0 ? "e-" : "e+");
    return std::to_chars(out, out + most_digits, std::abs(exponent)).ptr;
}

std::string_view terminate(scr_number_buffer &buffer, char *end)
{
    *end = '\0';
    return {buffer.data(), end};
}

const char *skip_digits(const char *text)
{
    while (kx::is_digit(*text))
        ++text;
    return text;
}

const char *skip_sign(const char *text)
{
    return text + (*text == '+' || *text == '-');
}

// Tells overflow from underflow by the place of the first significant digit.
double out_of_range_value(const char *mantissa, const char *point, double exponent)
{
    const char *first_significant = mantissa + std::strspn(mantissa, "0.");
    return exponent + static_cast<double>(point - first_significant) > 0 ? scr_infinity : 0;
}

} // namespace

std::int32_t scr_wrap_to_int32(double number)
{
    if (!std::isfinite(number))
        return 0;
    return static_cast<std::int32_t>(static_cast<std::int64_t>(std::fmod(number, 0x1p32)));
}

std::string_view scr_int_to_text(scr_number_buffer &buffer, int number)
{
    return terminate(buffer, std::to_chars(buffer.data(), &buffer.back(), number).ptr);
}

scr_digits scr_shortest_digits(scr_number_buffer &buffer, double number)
{
    constexpr double log10_of_2 = 0.30102999566398114;
    constexpr int least_scaled_exponent = -60;

    const kx::RoundingInterval interval = kx::rounding_interval(split(number), hidden_bit);
    const auto scale = static_cast<int>(std::ceil((least_scaled_exponent - interval.upper.exponent) * log10_of_2));
    const auto [count, exponent] = kx::shortest_digits(interval, scr_cached_powers[scale], buffer.data());
    return {{buffer.data(), static_cast<std::size_t>(count)}, count + exponent - scale};
}

char *scr_format_fixed(char *out, scr_digits number)
{
    const auto [digits, point] = number;
    const auto count = static_cast<int>(digits.size());
    if (point <= 0)
        return append(std::fill_n(append(out, "0."), -point, '0'), digits);
    if (point >= count)
        return std::fill_n(append(out, digits), point - count, '0');

    out = append(out, digits.substr(0, point));
    *out++ = '.';
    return append(out, digits.substr(point));
}

char *scr_format_exponential(char *out, scr_digits number)
{
    return scr_format_exponent(scr_format_fixed(out, {number.digits, 1}), number.point - 1);
}

// ECMA-262 5.1, 9.8.1.
std::string_view scr_number_to_text(scr_number_buffer &buffer, double number)
{
    if (number == 0)
        return "0";
    if (std::isnan(number))
        return "NaN";
    if (std::isinf(number))
        return number < 0 ? "-Infinity" : "Infinity";
    if (const int whole = scr_double_to_int(number); whole == number)
        return scr_int_to_text(buffer, whole);

    scr_number_buffer scratch;
    const scr_digits digits = scr_shortest_digits(scratch, std::abs(number));
    char *out = append(buffer.data(), number < 0 ? "-" : "");
    const bool fixed = digits.point >= -5 && digits.point <= 21;
    return terminate(buffer, fixed ? scr_format_fixed(out, digits) : scr_format_exponential(out, digits));
}

scr_scanned_number scr_strtod(const char *text)
{
    const char *mantissa = skip_sign(text);
    const char *point = skip_digits(mantissa);
    const char *end = *point == '.' ? skip_digits(point + 1) : point;
    if (end - mantissa == (*point == '.' ? 1 : 0))
        return {0, text};

    double exponent = 0;
    if (kx::to_lower(*end) == 'e') {
        const scr_scanned_number digits = scr_parse_digits(skip_sign(end + 1), 10);
        exponent = end[1] == '-' ? -digits.value : digits.value;
        end = digits.end;
    }

    double value = 0;
    if (std::from_chars(mantissa, end, value).ec == std::errc::result_out_of_range)
        value = out_of_range_value(mantissa, point, exponent);
    return {*text == '-' ? -value : value, end};
}

scr_scanned_number scr_parse_number_prefix(const char *text)
{
    constexpr std::string_view infinity = "Infinity";
    const char *word = skip_sign(text);
    if (std::strncmp(word, infinity.data(), infinity.size()) == 0)
        return {*text == '-' ? -scr_infinity : scr_infinity, word + infinity.size()};
    return scr_strtod(text);
}

scr_scanned_number scr_parse_digits(const char *text, int radix)
{
    double value = 0;
    for (int digit; (digit = scr_digit_value(*text, radix)) >= 0; ++text)
        value = value * radix + digit;
    return {value, text};
}

bool scr_has_hex_prefix(const char *text)
{
    return text[0] == '0' && kx::to_lower(text[1]) == 'x';
}

const char *scr_skip_spaces(const char *text)
{
    while (scr_char_is_ascii_space(*text))
        ++text;
    return text;
}

double scr_text_to_number(const char *text)
{
    text = scr_skip_spaces(text);
    const bool hexadecimal = scr_has_hex_prefix(text) && kx::is_hex_digit(text[2]);
    const auto [value, end] = hexadecimal ? scr_parse_digits(text + 2, 16) : scr_parse_number_prefix(text);
    return *scr_skip_spaces(end) ? scr_nan : value;
}
