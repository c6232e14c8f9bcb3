/*
 * Defines the static device spaces and Lab, together with the arithmetic that converts between
 * them without profiles. Each space is built at compile time with its formulas wrapped as
 * conversion slots, while the converters also call the same formulas directly. Every formula reads
 * what it needs before it overwrites it, so a colour can be converted in place, and the BGR
 * variants rely on that when they chain two steps in `out`.
 */
#include "graphics/color/device_spaces.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <initializer_list>
#include <string_view>

#include "graphics/color/cmyk_corners.h"
#include "graphics/color/colorspace.h"
#include "graphics/pixel.h"
#include "kelvo/error.h"

namespace kx {
namespace {

// The list holds copies of all the values before the first one is written, which is what lets `in`
// and `out` be the same array.
void assign(float *out, std::initializer_list<float> values)
{
    std::ranges::copy(values, out);
}

// The weights add up to 1, so white stays 1 and equal components keep their value, up to rounding.
float luminance(float r, float g, float b)
{
    return 0.3f * r + 0.59f * g + 0.11f * b;
}

void copy_rgb(const float *in, float *out)
{
    assign(out, {in[0], in[1], in[2]});
}

/// The inverse of the cube-root curve of CIELAB.
float lab_to_linear(float t)
{
    // The two branches meet at 6/29, where both give about 0.008856, so the curve has no step.
    return t >= 6.0f / 29 ? t * t * t : (t - 4.0f / 29) * (108.0f / 841);
}

// White is a good check: L = 100 with a = b = 0 makes x, y and z 1, and the factor at the end of
// each row scales its sum to about 1. The square root serves as the tone curve, and the clamp
// before it keeps negative values from turning into NaN.
void lab_to_rgb(const float *in, float *out)
{
    const float lightness = (in[0] + 16) / 116;
    const float x = lab_to_linear(lightness + in[1] / 500);
    const float y = lab_to_linear(lightness);
    const float z = lab_to_linear(lightness - in[2] / 200);
    const float r = (3.240449f * x - 1.537136f * y - 0.498531f * z) * 0.830026f;
    const float g = (-0.969265f * x + 1.876011f * y + 0.041556f * z) * 1.05452f;
    const float b = (0.055643f * x - 0.204026f * y + 1.057229f * z) * 1.1003f;
    assign(out, {std::sqrt(clamp_unit(r)), std::sqrt(clamp_unit(g)), std::sqrt(clamp_unit(b))});
}

// Warns and passes the three values through instead of throwing, so the conversion goes on.
void refuse_rgb_to_lab(kx_context *ctx, const kx_colorspace *, const float *in, float *out)
{
    kx_warn(ctx, "cannot convert into L*a*b colorspace");
    copy_rgb(in, out);
}

template <void formula(const float *, float *)>
void slot(kx_context *, const kx_colorspace *, const float *in, float *out)
{
    formula(in, out);
}

// The record starts out zeroed, which also ends the copied name with a null character. The number
// of colorants sets `n`, so the list must name exactly one per component.
constexpr kx_colorspace static_space(std::string_view name, kx_colorspace_kind kind,
                                     std::initializer_list<const char *> colorants, kx_colorspace_convert_fn *to_rgb,
                                     kx_colorspace_convert_fn *from_rgb)
{
    const bool is_lab = kind == KX_COLORSPACE_LAB;
    kx_colorspace cs{};
    cs.key_storable.storable = {-1, kx_drop_colorspace_imp};
    std::ranges::copy(name, cs.name);
    cs.kind = kind;
    cs.flags = is_lab ? 0 : KX_COLORSPACE_IS_DEVICE;
    cs.n = static_cast<int>(colorants.size());
    cs.to_rgb = to_rgb;
    cs.from_rgb = from_rgb;
    cs.clamp = is_lab ? clamp_to_lab_range : clamp_to_unit_range;
    std::ranges::copy(colorants, cs.colorant);
    return cs;
}

} // namespace

constinit kx_colorspace static_gray =
    static_space("DeviceGray", KX_COLORSPACE_GRAY, {"Gray"}, slot<gray_to_rgb>, slot<rgb_to_gray>);
constinit kx_colorspace static_rgb =
    static_space("DeviceRGB", KX_COLORSPACE_RGB, {"Red", "Green", "Blue"}, slot<copy_rgb>, slot<copy_rgb>);
// Swapping is its own inverse, so one formula serves both slots.
constinit kx_colorspace static_bgr = static_space("DeviceBGR", KX_COLORSPACE_BGR, {"Blue", "Green", "Red"},
                                                  slot<swap_red_and_blue>, slot<swap_red_and_blue>);
constinit kx_colorspace static_cmyk = static_space(
    "DeviceCMYK", KX_COLORSPACE_CMYK, {"Cyan", "Magenta", "Yellow", "Black"}, slot<cmyk_to_rgb>, slot<rgb_to_cmyk>);
constinit kx_colorspace static_lab =
    static_space("Lab", KX_COLORSPACE_LAB, {"L*", "a*", "b*"}, slot<lab_to_rgb>, refuse_rgb_to_lab);

void gray_to_rgb(const float *in, float *out)
{
    assign(out, {in[0], in[0], in[0]});
}

void gray_to_cmyk(const float *in, float *out)
{
    assign(out, {0, 0, 0, 1 - in[0]});
}

void rgb_to_gray(const float *in, float *out)
{
    out[0] = luminance(in[0], in[1], in[2]);
}

void bgr_to_gray(const float *in, float *out)
{
    out[0] = luminance(in[2], in[1], in[0]);
}

void swap_red_and_blue(const float *in, float *out)
{
    assign(out, {in[2], in[1], in[0]});
}

void rgb_to_cmyk(const float *in, float *out)
{
    const float c = 1 - in[0];
    const float m = 1 - in[1];
    const float y = 1 - in[2];
    const float k = std::min({c, m, y});
    assign(out, {c - k, m - k, y - k, k});
}

void bgr_to_cmyk(const float *in, float *out)
{
    swap_red_and_blue(in, out);
    rgb_to_cmyk(out, out);
}

// Black ink counts in full and the others by luminance. Inks can add up to more than 1, as 0.5 of
// each colour with 0.6 black gives 1.1, and that ends at 0.
void cmyk_to_gray(const float *in, float *out)
{
    const float ink = luminance(in[0], in[1], in[2]) + in[3];
    out[0] = ink < 1 ? 1 - ink : 0;
}

// Mixes the colours in `cmyk_corners` by weights taken from all four inks. The weights are
// complete before `out` is written, so converting in place works.
void cmyk_to_rgb(const float *in, float *out)
{
    const auto weights = corner_weights<float>({in[0], in[1], in[2], in[3]}, {1, 1, 1, 1});
    for (size_t channel = 0; channel < 3; ++channel) {
        float sum = 0;
        for (size_t corner = 0; corner < weights.size(); ++corner)
            sum += weights[corner] * cmyk_corners[corner][channel];
        out[channel] = clamp_unit(sum);
    }
}

void cmyk_to_bgr(const float *in, float *out)
{
    cmyk_to_rgb(in, out);
    swap_red_and_blue(out, out);
}

} // namespace kx
