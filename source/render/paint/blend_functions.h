// The blend functions of ISO 32000-1, 11.3.5, on additive bytes that are not premultiplied.
#pragma once

#include "graphics/pixel.h"
#include "kelvo/blend.h"

#include <cmath>
#include <cstdlib>

namespace kx {

constexpr int clamp_byte(int value)
{
    return std::clamp(value, 0, 255);
}

// Separable modes: b is the backdrop and s the source.

constexpr int screen(int b, int s)
{
    return b + s - mul255(b, s);
}

constexpr int hard_light(int b, int s)
{
    return s < 128 ? mul255(b, 2 * s) : screen(b, 2 * s - 255);
}

constexpr int color_dodge(int b, int s)
{
    const int room = 255 - s;
    if (b <= 0)
        return 0;
    return b < room ? (2 * 255 * b + room) / (2 * room) : 255;
}

constexpr int color_burn(int b, int s)
{
    return 255 - color_dodge(255 - b, 255 - s);
}

inline int soft_light(int b, int s)
{
    if (s < 128)
        return b - mul255(mul255(255 - 2 * s, b), 255 - b);

    const int lifted = b >= 64 ? static_cast<int>(std::sqrt(255.0f * static_cast<float>(b)))
                               : mul255(b, mul255(16 * b - 12 * 255, b) + 4 * 255);
    return b + mul255(2 * s - 255, lifted - b);
}

/// With a constant mode only its own case is left.
[[gnu::always_inline]] inline int blend_separable(int mode, int b, int s)
{
    switch (mode) {
    case KX_BLEND_MULTIPLY:
        return mul255(b, s);
    case KX_BLEND_SCREEN:
        return screen(b, s);
    case KX_BLEND_OVERLAY:
        return hard_light(s, b);
    case KX_BLEND_DARKEN:
        return std::min(b, s);
    case KX_BLEND_LIGHTEN:
        return std::max(b, s);
    case KX_BLEND_COLOR_DODGE:
        return color_dodge(b, s);
    case KX_BLEND_COLOR_BURN:
        return color_burn(b, s);
    case KX_BLEND_HARD_LIGHT:
        return hard_light(b, s);
    case KX_BLEND_SOFT_LIGHT:
        return soft_light(b, s);
    case KX_BLEND_DIFFERENCE:
        return std::abs(b - s);
    case KX_BLEND_EXCLUSION:
        return b + s - 2 * mul255(b, s);
    default:
        return s;
    }
}

/// Spot colours take only the modes that leave white white (11.7.4.2).
constexpr int mode_for_spots(int mode)
{
    return mode < KX_BLEND_DIFFERENCE ? mode : KX_BLEND_NORMAL;
}

/// Red, green and blue.
using Rgb = std::array<int, 3>;

/// `mode` is one of the four non-separable modes.
Rgb blend_nonseparable(int mode, const Rgb &backdrop, const Rgb &source);

} // namespace kx
