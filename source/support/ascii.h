// Character classes of ASCII. Unlike <cctype> they ignore the host's locale and accept any int.
#pragma once

#include <algorithm>
#include <string_view>

namespace kx {

constexpr bool is_digit(int c)
{
    return c >= '0' && c <= '9';
}

constexpr bool is_lower(int c)
{
    return c >= 'a' && c <= 'z';
}

constexpr bool is_upper(int c)
{
    return c >= 'A' && c <= 'Z';
}

constexpr bool is_letter(int c)
{
    return is_lower(c) || is_upper(c);
}

constexpr int to_lower(int c)
{
    return is_upper(c) ? c - 'A' + 'a' : c;
}

constexpr int to_upper(int c)
{
    return is_lower(c) ? c - 'a' + 'A' : c;
}

/// The value of a hexadecimal digit, or -1 for any other character.
constexpr int hex_value(int c)
{
    if (is_digit(c))
        return c - '0';
    const int letter = to_lower(c);
    return letter >= 'a' && letter <= 'f' ? letter - 'a' + 10 : -1;
}

constexpr bool is_hex_digit(int c)
{
    return hex_value(c) >= 0;
}

inline constexpr char lower_hex_digits[] = "0123456789abcdef";
inline constexpr char upper_hex_digits[] = "0123456789ABCDEF";

/// The 64 digits of base 64, in the order of their values (RFC 4648, 4).
inline constexpr std::string_view base64_digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr bool equal_ignoring_case(std::string_view a, std::string_view b)
{
    return std::ranges::equal(a, b, [](char x, char y) { return to_lower(x) == to_lower(y); });
}

} // namespace kx
