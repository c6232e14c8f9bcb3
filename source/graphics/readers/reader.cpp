/*
 * Carries out the steps that image readers share: a reader puts what it learned into an ImageInfo,
 * gets its pixmap from new_pixmap() or hands the fields out with report(), and takes the colour
 * space from the number of components or an embedded profile.
 */
#include "graphics/readers/reader.h"

#include "graphics/pixmap/rows.h"
#include "runtime/buffer.h"
#include "runtime/error.h"

namespace kx {

// Leaves the object without its colour space, which the caller now owns, hence the call on an
// rvalue.
void ImageInfo::report(int *w, int *h, int *xres, int *yres, kx_colorspace **cs) &&
{
    *w = width;
    *h = height;
    *xres = resolution.x;
    *yres = resolution.y;
    *cs = colorspace.release();
}

Ref<kx_pixmap> ImageInfo::new_pixmap(kx_context *ctx, bool alpha) const
{
    Ref pix{ctx, kx_new_pixmap(ctx, colorspace.get(), width, height, nullptr, alpha)};
    kx_set_pixmap_resolution(ctx, pix.get(), resolution.x, resolution.y);
    return pix;
}

kx_colorspace *device_space_with(kx_context *ctx, int components)
{
    switch (components) {
    case 1:
        return kx_device_gray(ctx);
    case 3:
        return kx_device_rgb(ctx);
    case 4:
        return kx_device_cmyk(ctx);
    default:
        return nullptr;
    }
}

Ref<kx_colorspace> load_embedded_profile(kx_context *ctx, Bytes profile, int components)
{
    kx_colorspace *cs = nullptr;
    // An error in here ends as a null result and not as a throw, so the caller can choose another
    // space.
    const auto failure = contain(ctx, [&] {
        const Ref copy{ctx, kx_new_buffer(ctx, profile.size())};
        append(ctx, copy.get(), profile);
        cs = kx_new_icc_colorspace(ctx, nullptr, components, copy.get());
    });
    return {ctx, failure ? nullptr : cs};
}

void convert_ycc_to_rgb(const kx_pixmap &pix)
{
    const auto to_sample = [](float value) {
        // A Y of 255 with a Cr of 255 gives 433 for red, which is held at 255.
        return static_cast<uint8_t>(std::clamp(static_cast<int>(value), 0, 255));
    };
    for_each_pixel(pix, [&](uint8_t *pixel) {
        // The three values are read before the first is overwritten.
        const float y = pixel[0];
        const float cb = static_cast<float>(pixel[1] - 128);
        const float cr = static_cast<float>(pixel[2] - 128);
        pixel[0] = to_sample(y + 1.402f * cr);
        pixel[1] = to_sample(y - 0.34413f * cb - 0.71414f * cr);
        pixel[2] = to_sample(y + 1.772f * cb);
    });
}

} // namespace kx
