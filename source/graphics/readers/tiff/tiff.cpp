// What the samples of a TIFF image mean.
#include "graphics/pixmap/rows.h"
#include "graphics/pixmap/unpack.h"
#include "graphics/readers/tiff/blocks.h"

#include <bit>

namespace kx::tiff {
namespace {

constexpr uint32_t palette_components = 3;

// A palette image without a colour map is read directly instead, and must then have enough samples
// for RGB.
bool has_palette(const Directory &image)
{
    return image.photometric == Photometric::palette && image.color_map;
}

/// A palette turns one sample into three.
uint64_t samples_with_palette(const Directory &image)
{
    // Serves as an upper bound for images without a palette as well: one sample counts as three,
    // two as four. The sum is in 64 bits because the file may state any number of samples.
    return uint64_t{image.samples} + palette_components - 1;
}

// Zero has no bit set and is refused as well.
bool is_up_to_power_of_two(uint32_t value, uint32_t limit)
{
    return std::has_single_bit(value) && value <= limit;
}

// Must pass before pixels are allocated or read_samples is called, since the dimensions come
// straight from the file.
void check_layout(kx_context *ctx, const Directory &image)
{
    constexpr uint32_t max_subsampling = 4;
    require_height(ctx, image.length);
    require_width(ctx, image.width);
    require(ctx, has_moderate_size(image.width, image.length, samples_with_palette(image), image.bits),
            "image too large");
    require(ctx, image.planes == Planes::chunky, "image data is not in chunky format");
    // Other images keep whatever factors they have, by default 2 and 2, without a check.
    if (image.photometric != Photometric::ycbcr)
        return;
    require(ctx, image.samples == 3, "unsupported samples per pixel when subsampling");
    require(ctx, image.bits == 8, "unsupported bits per sample when subsampling");
    for (const uint32_t factor : {image.subsampling_x, image.subsampling_y})
        require(ctx, is_up_to_power_of_two(factor, max_subsampling), "unsupported subsampling factor");
}

Directory open_image(kx_context *ctx, Bytes data, int index)
{
    Directory image = read_directory(ctx, data, index);
    // The log decoders deliver bytes, whatever depth the file states.
    if (image.photometric == Photometric::log_l || image.photometric == Photometric::log_luv)
        image.bits = 8;
    // Follows the change of depth, because the size check counts the bits of a sample.
    check_layout(ctx, image);
    return image;
}

// The photometric is a number from the file and may match no case, which gives null.
kx_colorspace *device_space_for(kx_context *ctx, Photometric photometric)
{
    switch (photometric) {
    case Photometric::white_is_zero:
    case Photometric::black_is_zero:
    case Photometric::log_l:
        return kx_device_gray(ctx);
    case Photometric::rgb:
    case Photometric::palette:
    case Photometric::ycbcr:
    case Photometric::log_luv:
        return kx_device_rgb(ctx);
    case Photometric::cmyk:
        return kx_device_cmyk(ctx);
    case Photometric::cie_lab:
    case Photometric::icc_lab:
        return kx_device_lab(ctx);
    }
    return nullptr;
}

// A profile in the file goes before the device space, whose number of components it is loaded
// with. The null test comes after the profile, so an unknown photometric is an error only when no
// profile could be used.
Ref<kx_colorspace> colorspace_of(kx_context *ctx, const Directory &image)
{
    kx_colorspace *device = device_space_for(ctx, image.photometric);
    if (image.profile) {
        if (auto profile = load_embedded_profile(ctx, *image.profile, kx_colorspace_n(ctx, device)))
            return profile;
        kx_warn(ctx, "Failed to read ICC Profile from tiff");
    }
    if (!device)
        kx_throw(ctx, KX_ERROR_GENERIC, "unknown photometric: %d", static_cast<int>(image.photometric));
    // The device space is shared, so that the result holds a reference of its own, as a loaded
    // profile does.
    return share(ctx, device);
}

// A resolution below 1, such as 1/2, has been rounded down to 0 and falls back to that of the
// screen. One with a zero denominator has become UINT32_MAX, which an int cannot hold, hence the
// saturation.
Resolution resolution_of(const Directory &image)
{
    if (image.x_resolution == 0 || image.y_resolution == 0)
        return screen_resolution;
    if (image.unit == Unit::inch)
        return {saturate<int>(image.x_resolution), saturate<int>(image.y_resolution)};
    if (image.unit == Unit::centimetre)
        return {per_inch(image.x_resolution), per_inch(image.y_resolution)};
    return screen_resolution;
}

// The casts to int rely on check_layout having accepted the width and length.
ImageInfo describe(kx_context *ctx, const Directory &image)
{
    return {static_cast<int>(image.width), static_cast<int>(image.length), resolution_of(image),
            colorspace_of(ctx, image)};
}

Ref<kx_pixmap> new_pixmap(kx_context *ctx, const Directory &image, const ImageInfo &info)
{
    // Whatever kind of extra sample the file states, other than none, gives the pixmap an alpha
    // channel.
    return info.new_pixmap(ctx, image.extra_sample != ExtraSample::none);
}

/// The file lists all the reds, then the greens, then the blues, in 16 bits each.
Vector<uint8_t> read_palette(kx_context *ctx, const Directory &image)
{
    // One sample is the index alone, two are the index and alpha.
    require(ctx, image.samples == 1 || image.samples == 2, "invalid number of samples for RGBPal");
    // Must come before the shift below, which a large depth would overflow. It leaves depths of 1,
    // 2, 4, 8 and 16.
    require(ctx, is_up_to_power_of_two(image.bits, 16), "invalid number of bits for RGBPal");
    const size_t size = size_t{1} << image.bits;
    require(ctx, image.color_map.count >= palette_components * size, "insufficient colormap data");

    Vector<uint8_t> colors{ctx, palette_components * size};
    // Turns three lists into triples. With 4 bits a list has 16 numbers, so byte 4, the green of
    // colour 1, comes from 4 % 3 * 16 + 4 / 3 = 17. The shift keeps the high byte of the 16 bits.
    for (size_t i = 0; i < colors.size(); ++i)
        colors[i] = static_cast<uint8_t>(image.color_map[i % palette_components * size + i / palette_components] >> 8);
    return colors;
}

Ref<kx_pixmap> read_palette_image(kx_context *ctx, const Directory &image, const ImageInfo &info)
{
    const auto colors = read_palette(ctx, image);
    const auto samples = read_samples(ctx, image);
    auto pix = new_pixmap(ctx, image, info);
    const unsigned bits = image.bits, n = image.samples;
    for (int y = 0; y < pix->h; ++y) {
        const uint8_t *from = &samples[y * row_size(image)];
        uint8_t *to = row_of(*pix, y);
        for (size_t x = 0; x < image.width; ++x) {
            // The palette has a colour for every number of this depth, so the index needs no
            // check.
            to = std::copy_n(&colors[packed_sample(from, x * n, bits) * palette_components], palette_components, to);
            // The second sample is brought to 8 bits: of 16 bits, 0xABCD becomes 0xAB. Without a
            // second sample the pixel is opaque. If the pixmap has no alpha, a second sample is
            // passed over by the step of n.
            if (pix->alpha)
                *to++ = static_cast<uint8_t>(n == 2 ? packed_sample(from, x * n + 1, bits) << 8 >> bits : 255);
        }
    }
    return pix;
}

// Works on the unpacked bytes of the pixmap, at one byte a component. Images that match no branch,
// such as YCbCr from JPEG data, stay as they are.
void convert_to_colorspace(kx_context *ctx, const Directory &image, kx_pixmap &pix)
{
    if (image.yields_ycbcr()) {
        convert_ycc_to_rgb(pix);
    } else if (image.photometric == Photometric::white_is_zero) {
        kx_invert_pixmap(ctx, &pix);
    } else if (image.photometric == Photometric::cie_lab) {
        // The file has a and b as signed numbers.
        for_each_pixel(pix, [](uint8_t *lab) {
            // The addition wraps in a byte: 0 becomes 128, -1 (255) becomes 127 and -128 (128)
            // becomes 0.
            lab[1] += 128;
            lab[2] += 128;
        });
    }
}

Ref<kx_pixmap> read_direct_image(kx_context *ctx, const Directory &image, const ImageInfo &info)
{
    // Without this the colour components of a pixel would outnumber the samples that the file has
    // for it. The comparison is between signed and unsigned, so a plain >= would convert one of
    // them.
    require(ctx, std::cmp_greater_equal(image.samples, kx_colorspace_n(ctx, info.colorspace.get())),
            "too few samples per pixel for the color space");
    auto pix = new_pixmap(ctx, image, info);
    const RowUnpacker unpack{ctx, *pix, saturate<int>(image.samples), saturate<int>(image.bits), 0};
    const auto samples = read_samples(ctx, image);
    for (int y = 0; y < pix->h; ++y)
        unpack(row_of(*pix, y), &samples[y * row_size(image)]);
    convert_to_colorspace(ctx, image, *pix);
    return pix;
}

} // namespace
} // namespace kx::tiff

kx_pixmap *kx_load_tiff_subimage(kx_context *ctx, const unsigned char *data, size_t len, int subimage)
{
    using namespace kx::tiff;
    const Directory image = open_image(ctx, {data, len}, subimage);
    const kx::ImageInfo info = describe(ctx, image);
    auto pix = has_palette(image) ? read_palette_image(ctx, image, info) : read_direct_image(ctx, image, info);
    // Associated alpha means that the file's colours are multiplied already, and doing it again
    // would darken them. This comes last, after the colours have been converted.
    if (pix->alpha && image.extra_sample != ExtraSample::associated_alpha)
        kx_premultiply_pixmap(ctx, pix.get());
    // The caller takes over the reference.
    return pix.release();
}

kx_pixmap *kx_load_tiff(kx_context *ctx, const unsigned char *data, size_t len)
{
    return kx_load_tiff_subimage(ctx, data, len, 0);
}

// Looks at the chain alone, so a subimage that is counted here may still be refused when it is
// loaded.
int kx_load_tiff_subimage_count(kx_context *ctx, const unsigned char *data, size_t len)
{
    return kx::tiff::count_directories(ctx, {data, len});
}

void kx_load_tiff_info(kx_context *ctx, const unsigned char *data, size_t len, int *w, int *h, int *xres, int *yres,
                       kx_colorspace **cs)
{
    using namespace kx::tiff;
    // Applies the same checks as loading does, so an image that is too large throws here too,
    // though no samples are read.
    const Directory image = open_image(ctx, {data, len}, 0);
    kx::ImageInfo info = describe(ctx, image);
    if (image.extra_sample != ExtraSample::none)
        info.colorspace = kx::share(ctx, kx_device_rgb(ctx));
    std::move(info).report(w, h, xres, yres, cs);
}
