// Arithmetic on 8-bit samples, and the geometry of a pixmap's rows.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "kelvo/pixmap.h"

namespace kx {

/// The most components that a pixel can have.
inline constexpr int max_pixel_components = int{KX_MAX_COLORS} + int{KX_MAX_SEPARATIONS} + 1;

/// value * factor / 255, rounded: a sample multiplied by an alpha or a tint.
template <typename T = int>
constexpr T mul255(std::type_identity_t<T> value, std::type_identity_t<T> factor)
{
    const T product = value * factor + 128;
    return (product + (product >> 8)) >> 8;
}

/// Limits a colour value to 0..1; not-a-number gives 0.
constexpr float clamp_unit(float value)
{
    return value > 0 ? std::min(value, 1.0f) : 0.0f;
}

/// The sample of a colour value: 255 * value, truncated and limited to 0..255.
constexpr uint8_t sample_from_unit(float value)
{
    return static_cast<uint8_t>(255 * clamp_unit(value));
}

constexpr float unit_from_sample(int sample)
{
    return static_cast<float>(sample) / 255;
}

/// 255 / alpha in 8.8 fixed point, and 0 for an alpha of 0.
inline constexpr auto alpha_reciprocals = [] {
    std::array<uint16_t, 256> table{};
    for (size_t alpha = 1; alpha < table.size(); ++alpha)
        table[alpha] = static_cast<uint16_t>(255 * 256 / alpha);
    return table;
}();

/// Undoes mul255(value, alpha). A value above its alpha gives 255, and an alpha of 0 gives 0.
constexpr uint8_t unpremultiply(uint8_t value, uint8_t alpha)
{
    return static_cast<uint8_t>(std::min((value * alpha_reciprocals[alpha]) >> 8, 255));
}

/// In count pixels of n components that end in an alpha, multiplies the first `colorants` components by it.
inline void premultiply_row(uint8_t *pixels, size_t count, int n, int colorants)
{
    for (; count > 0; --count, pixels += n) {
        const int alpha = pixels[n - 1];
        if (alpha == 255)
            continue;
        for (int k = 0; k < colorants; ++k)
            pixels[k] = static_cast<uint8_t>(mul255(pixels[k], alpha));
    }
}

/// The reverse of premultiply_row, also in place.
inline void unpremultiply_row(uint8_t *pixels, size_t count, int n, int colorants)
{
    for (; count > 0; --count, pixels += n) {
        const uint8_t alpha = pixels[n - 1];
        if (alpha == 255)
            continue;
        for (int k = 0; k < colorants; ++k)
            pixels[k] = unpremultiply(pixels[k], alpha);
    }
}

/// The components of a pixel that belong to the colour space.
constexpr int colorants_of(const kx_pixmap &pix)
{
    return pix.n - pix.s - pix.alpha;
}

/// The bytes of a row, without its padding.
constexpr size_t row_bytes(const kx_pixmap &pix)
{
    return static_cast<size_t>(pix.w) * pix.n;
}

/// The first sample of a row, counted from the top of the pixmap.
constexpr uint8_t *row_of(const kx_pixmap &pix, int row)
{
    return pix.samples + static_cast<ptrdiff_t>(row) * pix.stride;
}

/// The first sample of the pixel at a point of the device plane.
constexpr uint8_t *pixel_at(const kx_pixmap &pix, int x, int y)
{
    return row_of(pix, y - pix.y) + static_cast<ptrdiff_t>(x - pix.x) * pix.n;
}

/// Says whether the pixmap may be smoothed when drawn.
constexpr void set_interpolate(kx_pixmap &pix, bool interpolate)
{
    pix.flags &= ~KX_PIXMAP_FLAG_INTERPOLATE;
    if (interpolate)
        pix.flags |= KX_PIXMAP_FLAG_INTERPOLATE;
}

} // namespace kx
