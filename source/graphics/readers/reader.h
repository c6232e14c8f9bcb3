// What the readers of image files have in common.
#pragma once

#include "graphics/refs.h"
#include "kelvo/error.h"
#include "kelvo/image_readers.h"
#include "support/bytes.h"
#include "support/checked.h"

namespace kx {

struct Resolution {
    int x, y; // Dots per inch.
};

inline constexpr Resolution screen_resolution{96, 96};
inline constexpr Resolution print_resolution{72, 72};

constexpr int per_inch(uint32_t per_centimetre)
{
    return saturate<int>(uint64_t{per_centimetre} * 254 / 100);
}

/// What a file says about its image.
struct ImageInfo {
    int width, height;
    Resolution resolution;
    Ref<kx_colorspace> colorspace;

    /// Fills in the results of an info function, handing over the colour space.
    void report(int *w, int *h, int *xres, int *yres, kx_colorspace **cs) &&;

    /// A pixmap for the image, with its samples uninitialised.
    Ref<kx_pixmap> new_pixmap(kx_context *ctx, bool alpha) const;
};

/// Throws KX_ERROR_GENERIC with the message unless the file meets the condition.
inline void require(kx_context *ctx, bool condition, const char *message)
{
    if (!condition)
        kx_throw(ctx, KX_ERROR_GENERIC, "%s", message);
}

inline void require_width(kx_context *ctx, uint32_t width)
{
    require(ctx, width > 0, "image width must be > 0");
}

inline void require_height(kx_context *ctx, uint32_t height)
{
    require(ctx, height > 0, "image height must be > 0");
}

/// Whether the samples of an image can be counted in 32 bits, with a byte to spare for each of 8 bits or more.
constexpr bool has_moderate_size(uint32_t width, uint32_t height, uint64_t components, uint32_t depth)
{
    return checked_mul<uint32_t>(width, height, components, depth / 8 + 1).has_value();
}

/// The bytes that a row of packed samples takes.
constexpr uint64_t packed_size(uint64_t samples, uint32_t depth)
{
    return divide_up<uint64_t>(samples * depth, 8);
}

/// One of a row's samples of 1, 2, 4, 8 or 16 bits, packed from the most significant bit on.
constexpr unsigned packed_sample(const uint8_t *row, size_t index, unsigned depth)
{
    if (depth == 8)
        return row[index];
    if (depth == 16)
        return load_be<uint16_t>(row + 2 * index);
    const uint64_t bit = uint64_t{index} * depth;
    return row[bit / 8] >> (8 - depth - bit % 8) & ((1u << depth) - 1);
}

/// Throws unless `data_size` bytes could hold an image whose coding needs at least one byte for each `expansion` units
/// of `claimed` (bytes, blocks, ...). A header may claim any size, and data that ends early reads as blank, so without
/// this a few bytes could ask for gigabytes of pixels.
inline void require_data_for(kx_context *ctx, uint64_t claimed, uint64_t expansion, size_t data_size)
{
    require(ctx, claimed / expansion <= data_size, "image is larger than its data");
}

/// Device gray, RGB or CMYK for 1, 3 or 4 components, and null for any other number.
kx_colorspace *device_space_with(kx_context *ctx, int components);

/// Null when the profile is broken or not of that many components; 0 accepts any number.
Ref<kx_colorspace> load_embedded_profile(kx_context *ctx, Bytes profile, int components);

/// Converts in place from Y, Cb and Cr, the last two centred on 128.
void convert_ycc_to_rgb(const kx_pixmap &pix);

} // namespace kx
