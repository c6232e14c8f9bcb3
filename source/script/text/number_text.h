// Conversions between numbers, integers and decimal texts. None depends on the host's locale.
#pragma once

#include "support/checked.h"

#include <array>
#include <string_view>

constexpr double scr_nan = std::numeric_limits<double>::quiet_NaN();
constexpr double scr_infinity = std::numeric_limits<double>::infinity();

// Truncates and clamps; NaN gives 0.
constexpr int scr_double_to_int(double number)
{
    return kx::saturate<int>(number);
}

std::int32_t scr_wrap_to_int32(double number);

// ToInt32.
inline std::int32_t scr_double_to_int32(double number)
{
    constexpr double fits_int64 = 0x1p62;
    if (number > -fits_int64 && number < fits_int64)
        return static_cast<std::int32_t>(static_cast<std::int64_t>(number));
    return scr_wrap_to_int32(number);
}

using scr_number_buffer = std::array<char, 32>;

// These texts are NUL-terminated. They lie in the buffer, except those of zero, NaN and the infinities.
std::string_view scr_number_to_text(scr_number_buffer &buffer, double number);
std::string_view scr_int_to_text(scr_number_buffer &buffer, int number);

// The number 0.digits times the radix to the power `point`.
struct scr_digits {
    std::string_view digits;
    int point;
};

// Few digits that read back as `number`, which must be positive and finite. The last is not always the nearest.
scr_digits scr_shortest_digits(scr_number_buffer &buffer, double number);

// These lay out digits without and with an exponent, and return the end of what they wrote.
char *scr_format_fixed(char *out, scr_digits number);
char *scr_format_exponential(char *out, scr_digits number);

// What was read from the start of a NUL-terminated text. When it holds no number, `end` is the text itself.
struct scr_scanned_number {
    double value;
    const char *end;
};

// Reads a decimal number with an optional sign, correctly rounded. The digits of its exponent may be missing.
scr_scanned_number scr_strtod(const char *text);

// The same, or "Infinity" with an optional sign.
scr_scanned_number scr_parse_number_prefix(const char *text);

// Reads the digits of a whole number in a radix from 2 to 36.
scr_scanned_number scr_parse_digits(const char *text, int radix);

bool scr_has_hex_prefix(const char *text);
const char *scr_skip_spaces(const char *text);

// ToNumber.
double scr_text_to_number(const char *text);
