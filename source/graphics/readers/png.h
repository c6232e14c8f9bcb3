// What the chunks of a PNG file (ISO/IEC 15948) say about its pixels.
#pragma once

#include "graphics/readers/reader.h"

#include <array>

namespace kx::png {

enum class ColorType { gray = 0, rgb = 2, indexed = 3, gray_alpha = 4, rgb_alpha = 6 };

struct Format {
    uint32_t width, height;
    unsigned depth;
    ColorType type;
    bool interlaced;

    // From the PLTE and tRNS chunks.
    std::array<std::array<uint8_t, 4>, 256> palette; // Red, green, blue and alpha.
    bool has_transparency;
    std::array<uint16_t, 4> transparent_color;

    bool is_indexed() const { return type == ColorType::indexed; }
    bool is_gray() const { return type == ColorType::gray || type == ColorType::gray_alpha; }
    bool has_alpha_sample() const { return type == ColorType::gray_alpha || type == ColorType::rgb_alpha; }
    unsigned samples_per_pixel() const { return (is_gray() || is_indexed() ? 1 : 3) + has_alpha_sample(); }
};

/// The length of the image data once inflated: the rows of all passes, each after its filter byte.
uint64_t filtered_size(const Format &format);

/// Fills the pixmap from the inflated data, which is used as scratch space.
void decode_pixels(kx_context *ctx, const Format &format, MutableBytes filtered, const kx_pixmap &pix);

} // namespace kx::png
