// Character classes and simple case mappings of the Basic Multilingual Plane.
#pragma once

#include "support/ascii.h"

#include <span>

// The white space of trim and of the conversions to number.
constexpr bool scr_char_is_ascii_space(int c)
{
    return (c >= '\t' && c <= '\r') || c == ' ';
}

constexpr bool scr_char_is_line_terminator(int c)
{
    return c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029;
}

// The value of a digit in a radix up to 36, or -1.
constexpr int scr_digit_value(int c, int radix)
{
    const int value = kx::is_digit(c) ? c - '0' : kx::is_letter(c) ? kx::to_lower(c) - 'a' + 10 : radix;
    return value < radix ? value : -1;
}

// The value of exactly `count` hexadecimal digits of a NUL-terminated text, or -1.
constexpr int scr_hex_value(const char *text, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const int digit = kx::hex_value(text[i]);
        if (digit < 0)
            return -1;
        value = value * 16 + digit;
    }
    return value;
}

char16_t scr_char_to_upper(char16_t c);
char16_t scr_char_to_lower(char16_t c);
bool scr_char_is_lower(char16_t c);
bool scr_char_is_upper(char16_t c);
bool scr_char_is_alpha(char16_t c);

// The few characters that are not the lower case of their own upper case, such as the long s.
std::span<const char16_t> scr_lower_case_variants();
