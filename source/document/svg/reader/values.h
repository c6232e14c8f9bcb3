// The values of SVG attributes: numbers, lengths, transforms and colours. All text ends with a NUL.
#pragma once

#include "kelvo/context.h"
#include "kelvo/geometry.h"
#include "support/ascii.h"

#include <array>
#include <span>

namespace kx {

using Rgb = std::array<float, 3>;

constexpr bool svg_is_blank(int c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

constexpr bool svg_is_separator(int c)
{
    return svg_is_blank(c) || c == ',';
}

constexpr bool svg_is_letter(int c)
{
    return is_letter(c);
}

constexpr bool svg_is_number_char(int c)
{
    return is_digit(c) || c == '+' || c == '-' || c == '.' || c == 'e' || c == 'E';
}

/// The first character of `text` that is not of a class.
constexpr const char *skip_while(const char *text, bool (*is_of_class)(int))
{
    while (is_of_class(*text))
        ++text;
    return text;
}

/// Reads one number and gives the position after it, which is further on if `text` starts with a number character.
const char *svg_scan_number(float &value, const char *text);

/// Fills `values` from a list of numbers and moves `text` past them. Answers false if the list ends before that.
bool svg_scan_numbers(std::span<float> values, const char *&text);

float svg_read_number_clamped(const char *text, float minimum, float maximum, float inherited);

/// A length in points, or 0 if it has no number or an unknown unit.
float svg_read_length(const char *text, float percentage_base, float font_size);

/// `matrix` with a list of transform functions applied before it. Throws KX_ERROR_SYNTAX.
kx_matrix svg_read_transform(kx_context *ctx, const char *text, kx_matrix matrix);

/// Reads "#rgb", "#rrggbb", "rgb(r, g, b)" or a keyword in lower case, and throws KX_ERROR_GENERIC for anything else.
Rgb svg_read_color(kx_context *ctx, const char *text);

} // namespace kx
