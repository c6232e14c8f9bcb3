/*
 * Turns the text of SVG attributes into numbers, lengths, matrices and colours. The scanning
 * functions take a position in a null-terminated string and return the one after what they
 * consumed, so that calls can be chained, with blanks and separators skipped in between.
 * Transforms and colours report bad syntax by throwing, whereas a length falls back to 0 and
 * svg_scan_numbers returns false.
 */
#include "document/svg/reader/values.h"

#include "kelvo/error.h"
#include "kelvo/strings.h"
#include "support/checked.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace kx {
namespace {

const char *skip_sign(const char *text)
{
    return *text == '+' || *text == '-' ? text + 1 : text;
}

// Takes one comma at most, and only if `text` stands right at it, so callers skip the blanks
// before it first.
const char *skip_comma_and_blanks(const char *text)
{
    return skip_while(*text == ',' ? text + 1 : text, svg_is_blank);
}

// Must start out zeroed: scan_keyword writes no terminator and relies on the spare last character,
// and scan_arguments counts up from `count`.
struct TransformFunction {
    static constexpr int max_keyword_length = 19;
    static constexpr int max_arguments = 6;

    char keyword[max_keyword_length + 1];
    float arguments[max_arguments];
    int count;
};

const char *scan_keyword(kx_context *ctx, TransformFunction &function, const char *text)
{
    int length = 0;
    // A longer word is cut off here, and its next letter then fails the test for an opening
    // parenthesis.
    while (svg_is_letter(*text) && length < TransformFunction::max_keyword_length)
        function.keyword[length++] = *text++;
    if (length == 0)
        kx_throw(ctx, KX_ERROR_SYNTAX, "expected keyword in transform attribute");
    return skip_while(text, svg_is_blank);
}

const char *scan_arguments(kx_context *ctx, TransformFunction &function, const char *text)
{
    if (*text != '(')
        kx_throw(ctx, KX_ERROR_SYNTAX, "expected opening parenthesis in transform attribute");
    ++text;
    // The bound keeps writes inside `arguments`. A seventh number ends the loop too, and is then
    // reported as a missing closing parenthesis. Empty parentheses pass with a count of 0, which
    // apply_transform judges.
    while (*text && *text != ')' && function.count < TransformFunction::max_arguments) {
        text = function.count == 0 ? skip_while(text, svg_is_blank) : skip_comma_and_blanks(text);
        if (!svg_is_number_char(*text))
            kx_throw(ctx, KX_ERROR_SYNTAX, "expected number in transform attribute");
        text = skip_while(svg_scan_number(function.arguments[function.count++], text), svg_is_blank);
    }
    if (*text != ')')
        kx_throw(ctx, KX_ERROR_SYNTAX, "expected closing parenthesis in transform attribute");
    return text + 1;
}

float slope_of(float degrees)
{
    return std::tan(degrees * (std::numbers::pi_v<float> / 180));
}

// Every function is combined on the same side, as the first operand of kx_concat or by a "pre"
// call. Changing the side in one branch would alter what a list of transforms means.
kx_matrix apply_transform(kx_context *ctx, const TransformFunction &function, kx_matrix matrix)
{
    const auto is = [&](std::string_view keyword, auto... counts) {
        if (keyword != function.keyword)
            return false;
        // Throws only if the count differs from all those accepted: scale takes 1 or 2, so 3
        // throws.
        if (((function.count != counts) && ...))
            kx_throw(ctx, KX_ERROR_SYNTAX, "wrong number of arguments to %s(): %d", function.keyword, function.count);
        return true;
    };
    const float *v = function.arguments;
    if (is("matrix", 6))
        return kx_concat({v[0], v[1], v[2], v[3], v[4], v[5]}, matrix);
    if (is("translate", 2))
        return kx_pre_translate(matrix, v[0], v[1]);
    // With one argument the index is 0 and both axes share the factor; with two it is 1, the
    // vertical factor.
    if (is("scale", 1, 2))
        return kx_pre_scale(matrix, v[0], v[function.count - 1]);
    if (is("rotate", 1))
        return kx_pre_rotate(matrix, v[0]);
    if (is("skewX", 1))
        return kx_concat({1, 0, slope_of(v[0]), 1, 0, 0}, matrix);
    if (is("skewY", 1))
        return kx_concat({1, slope_of(v[0]), 0, 1, 0, 0}, matrix);
    kx_throw(ctx, KX_ERROR_SYNTAX, "unknown transform function: %s", function.keyword);
}

struct ColorName {
    std::string_view keyword;
    unsigned rgb;
};

// Has to be sorted by keyword, since svg_read_color finds names by binary search.
constexpr ColorName svg_color_names[] = {
#include "generated/svg_color_names.inc"
};

// Red is in the highest of the three bytes: 0xFF8000 gives 1, about 0.502, and 0.
Rgb unpack_color(unsigned rgb)
{
    const auto component = [&](int shift) { return static_cast<float>(rgb >> shift & 0xFF) / 255; };
    return {component(16), component(8), component(0)};
}

/// A character that is not a hexadecimal digit counts as 0.
Rgb read_hex_color(kx_context *ctx, std::string_view digits)
{
    if (digits.size() != 3 && digits.size() != 6)
        kx_throw(ctx, KX_ERROR_GENERIC, "syntax error in color - wrong length of string after #");
    unsigned rgb = 0;
    for (const char digit : digits) {
        const unsigned value = std::max(hex_value(digit), 0);
        // In the short form each digit is doubled, as 0x11 times 8 is 0x88, so "f80" gives the
        // same colour as "ff8800".
        rgb = digits.size() == 3 ? rgb << 8 | value * 0x11 : rgb << 4 | value;
    }
    return unpack_color(rgb);
}

// Starts after the opening parenthesis and stops at the first thing that is not a number, leaving
// the remaining components 0. Each component picks its own scale, so "255, 50%" gives 1, 0.5 and
// 0.
Rgb read_color_components(const char *text)
{
    Rgb color{};
    for (float &component : color) {
        text = skip_while(text, svg_is_separator);
        if (!svg_is_number_char(*text))
            break;
        const float value = kx_atof(text);
        text = skip_while(text, svg_is_number_char);
        const bool is_percentage = *text == '%';
        component = clamp(value / (is_percentage ? 100 : 255), 0, 1);
        if (is_percentage)
            ++text;
    }
    return color;
}

} // namespace

// kx_atof supplies the value, while the end is found separately by stepping over sign, digits,
// fraction and exponent. A second sign or point therefore starts a new number: "10-5" is read as
// 10 and then -5, "1.5.5" as 1.5 and then .5.
const char *svg_scan_number(float &value, const char *text)
{
    value = kx_atof(text);
    text = skip_while(skip_sign(text), is_digit);
    if (*text == '.')
        text = skip_while(text + 1, is_digit);
    if (*text == 'e' || *text == 'E')
        text = skip_while(skip_sign(text + 1), is_digit);
    return text;
}

// `text` moves along even on failure, so repeated calls walk through a list. Values read before a
// failure stay written: asked for pairs, "1 2 3" succeeds once, then returns false with 3 in the
// first place.
bool svg_scan_numbers(std::span<float> values, const char *&text)
{
    for (float &value : values) {
        text = skip_while(text, svg_is_separator);
        if (!svg_is_number_char(*text))
            return false;
        text = svg_scan_number(value, text);
    }
    return true;
}

float svg_read_number_clamped(const char *text, float minimum, float maximum, float inherited)
{
    return std::strcmp(text, "inherit") == 0 ? inherited : clamp(kx_atof(text), minimum, maximum);
}

float svg_read_length(const char *text, float percentage_base, float font_size)
{
    char *rest;
    const float number = kx_strtof(text, &rest);
    if (rest == text)
        return 0;
    // The whole remainder has to be the unit, as it is compared in full.
    const std::string_view unit = rest;
    if (unit == "%")
        return number * percentage_base * 0.01f;

    // Built anew in each call because em and ex depend on the font size. Lengths come out at 72 to
    // the inch, so 25.4mm is about 72, and px counts the same as pt.
    const std::pair<std::string_view, float> points_per_unit[] = {
        {"", 1},    {"px", 1},         {"pt", 1},
        {"pc", 12}, {"mm", 2.8346457}, {"cm", 28.346457},
        {"in", 72}, {"em", font_size}, {"ex", font_size / 2},
    };
    for (const auto &[name, points] : points_per_unit) {
        if (unit == name)
            return number * points;
    }
    return 0;
}

kx_matrix svg_read_transform(kx_context *ctx, const char *text, kx_matrix matrix)
{
    text = skip_while(text, svg_is_blank);
    // A comma may stand between functions but not before the first. After the last one it throws,
    // because a keyword has to follow. Empty text returns the matrix unchanged.
    for (bool is_first = true; *text; is_first = false) {
        TransformFunction function{};
        text = scan_keyword(ctx, function, is_first ? text : skip_comma_and_blanks(text));
        text = skip_while(scan_arguments(ctx, function, text), svg_is_blank);
        matrix = apply_transform(ctx, function, matrix);
    }
    return matrix;
}

Rgb svg_read_color(kx_context *ctx, const char *text)
{
    constexpr std::string_view rgb_function = "rgb(";
    const std::string_view value = text;
    if (value.starts_with('#'))
        return read_hex_color(ctx, value.substr(1));
    // The components follow the function's name wherever it stands, even after leading blanks.
    if (const size_t start = value.find(rgb_function); start != value.npos)
        return read_color_components(text + start + rgb_function.size());

    // The search yields the first name not less than `value`, which may be a different name or the
    // end of the table, so the end is tested before the entry is looked at.
    const ColorName *name = std::ranges::lower_bound(svg_color_names, value, {}, &ColorName::keyword);
    if (name == std::end(svg_color_names) || name->keyword != value)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot recognize color syntax: '%s'", text);
    return unpack_color(name->rgb);
}

} // namespace kx
