/*
 * Computes the non-separable blend modes and translates between modes and their names. Colours
 * move along the gray axis to take on a luminosity, and away from or towards their own gray to
 * take on a saturation. Since the second leaves luminosity alone, blend_nonseparable can build
 * each mode from one or two such steps. The intermediate channels may leave the range of a byte,
 * and both steps bring them back before returning.
 */
#include "render/paint/blend_functions.h"

#include <string_view>

namespace kx {
namespace {

// The index of a name is the value of its mode, so the order has to match the KX_BLEND constants.
constexpr std::array blendmode_names = {"Normal",     "Multiply",   "Screen",    "Overlay",   "Darken",     "Lighten",
                                        "ColorDodge", "ColorBurn",  "HardLight", "SoftLight", "Difference", "Exclusion",
                                        "Hue",        "Saturation", "Color",     "Luminosity"};

/// 1 in 16.16 fixed point.
constexpr int unity = 1 << 16;

// The weights add up to 256, so a gray keeps its value. Differences of colours, with negative
// channels, work as well.
int luminosity(const Rgb &color)
{
    return (77 * color[0] + 151 * color[1] + 28 * color[2] + 128) >> 8;
}

int saturation(const Rgb &color)
{
    const auto [low, high] = std::ranges::minmax(color);
    return high - low;
}

/// Multiplies the distance of each channel from a gray by a 16.16 factor.
Rgb spread(Rgb color, int gray, int factor)
{
    for (int &channel : color)
        channel = gray + ((factor * (channel - gray) + unity / 2) >> 16);
    return color;
}

/// The factor for `spread` that brings a channel onto `limit`.
int factor_onto(int limit, int channel, int gray)
{
    // A channel equal to the gray cannot be moved by any factor, and 0 avoids the division.
    return channel == gray ? 0 : (limit - gray) * unity / (channel - gray);
}

Rgb clamped(const Rgb &color)
{
    return {clamp_byte(color[0]), clamp_byte(color[1]), clamp_byte(color[2])};
}

// Shifts all channels alike, then pulls them towards the model's gray if one has left the range,
// which keeps the luminosity. Pure red given that of gray 200 becomes 378, 123, 123 and then 255,
// 176, 176.
Rgb with_luminosity_of(const Rgb &model, Rgb color)
{
    const int shift = luminosity({model[0] - color[0], model[1] - color[1], model[2] - color[2]});
    for (int &channel : color)
        channel += shift;

    const auto [low, high] = std::ranges::minmax(color);
    if (low >= 0 && high <= 255)
        return color;

    const int gray = luminosity(model);
    // The input lies within 0 to 255, so a shift upwards can only overrun at the top and one
    // downwards only at the bottom.
    return clamped(spread(color, gray, shift > 0 ? factor_onto(255, high, gray) : factor_onto(0, low, gray)));
}

Rgb with_saturation_of(const Rgb &model, Rgb color)
{
    // A gray has no hue to strengthen, and its saturation of 0 would be the divisor below.
    if (saturation(color) == 0)
        return color;

    const int gray = luminosity(color);
    color = spread(color, gray, saturation(model) * unity / saturation(color));

    const auto [low, high] = std::ranges::minmax(color);
    const int onto_black = low < 0 ? factor_onto(0, low, gray) : unity;
    const int onto_white = high > 255 ? factor_onto(255, high, gray) : unity;
    // Both ends may be out of range; the smaller factor brings in the worse one and with it the
    // other.
    return clamped(spread(color, gray, std::min(onto_black, onto_white)));
}

} // namespace

Rgb blend_nonseparable(int mode, const Rgb &backdrop, const Rgb &source)
{
    switch (mode) {
    case KX_BLEND_HUE:
        return with_saturation_of(backdrop, with_luminosity_of(backdrop, source));
    case KX_BLEND_SATURATION:
        return with_saturation_of(source, backdrop);
    case KX_BLEND_COLOR:
        return with_luminosity_of(backdrop, source);
    default:
        return with_luminosity_of(source, backdrop);
    }
}

} // namespace kx

int kx_lookup_blendmode(const char *name)
{
    // The string_view makes this compare characters instead of pointers. Case matters, and a null
    // or unknown name gives Normal.
    const auto found = std::ranges::find(kx::blendmode_names, std::string_view{name ? name : ""});
    return found == kx::blendmode_names.end() ? KX_BLEND_NORMAL : static_cast<int>(found - kx::blendmode_names.begin());
}

const char *kx_blendmode_name(int blendmode)
{
    const bool known = blendmode >= 0 && blendmode < std::ssize(kx::blendmode_names);
    return kx::blendmode_names[known ? blendmode : KX_BLEND_NORMAL];
}
