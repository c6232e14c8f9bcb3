/*
 * Holds what every kind of image has in common: creation, reference counts, the decode array,
 * aligned areas and a usable resolution. A kind calls kx_new_image_of_size with the size of its
 * own struct and its three functions, then fills in its own fields. When the last reference goes,
 * kx_drop_image_imp lets the kind release those fields before the shared part is released and the
 * block freed.
 */
#include "graphics/image/image.h"

#include "graphics/refs.h"
#include "runtime/error.h"
#include "runtime/memory.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int min_resolution = 72;
constexpr int max_resolution = 4800;
constexpr int max_bits_per_component = 32;

/// Decode pairs of a Lab image are given in L, a and b; its samples hold them in the usual 0..1.
void normalise_lab_decode(float *decode)
{
    // L runs from 0 to 100, a and b from -128 to 127, so the full ranges 0 100 -128 127 -128 127
    // become 0 1 0 1 0 1. All six values must be there.
    std::transform(decode, decode + 2, decode, [](float l) { return l / 100; });
    std::transform(decode + 2, decode + 6, decode + 2, [](float ab) { return (ab + 128) / 255; });
}

void set_decode(kx_context *ctx, kx_image &image, const float *decode)
{
    const bool indexed = kx_colorspace_is_indexed(ctx, image.colorspace);
    // Indexed samples are palette numbers and by default stand for themselves: at 4 bits the pair
    // is 0 and 15, not 0 and 1.
    const float default_high = indexed ? std::ldexp(1.0f, image.bpc) - 1 : 1;
    for (int i = 0; i < 2 * image.n; ++i)
        image.decode[i] = decode ? decode[i] : i % 2 * default_high;
    if (decode && kx_colorspace_is_lab(ctx, image.colorspace))
        normalise_lab_decode(image.decode);
    // Compared after the Lab scaling, so that a full Lab range also counts as the plain 0 1 pairs,
    // for which decode_rows can skip kx_decode_tile. The flag starts out false because the image
    // was allocated zeroed.
    for (int i = 0; i < 2 * image.n; ++i)
        image.decode_set |= image.decode[i] != i % 2;
}

/// The number of pixels whose multiples start on a whole byte.
int pixels_per_aligned_group(int bits_per_pixel)
{
    // Each result times the bits per pixel is a multiple of 8, though not always the smallest: 6
    // bits give 24 pixels, or 18 bytes, and 3 bits give 24 pixels, or 9 bytes.
    switch (bits_per_pixel) {
    case 1:
    case 2:
    case 4:
        return 8 / bits_per_pixel;
    case 6:
    case 10:
    case 14:
        return bits_per_pixel * 4;
    case 12:
        return bits_per_pixel * 2;
    default:
        return bits_per_pixel % 8 == 0 ? 1 : bits_per_pixel * 8;
    }
}

} // namespace

kx_irect kx_align_image_subarea(const kx_image &image, kx_irect area, int l2factor)
{
    // At 1 bit per pixel and one halving, the units are 2 rows and 8 * 2 = 16 columns. Columns 5
    // to 20 then widen to 0 to 32, or to 0 to 30 if the image is only 30 wide.
    const int64_t y_unit = int64_t{1} << l2factor;
    const int64_t x_unit = y_unit * pixels_per_aligned_group(image.n * image.bpc);
    const auto round_down = [](int64_t edge, int64_t unit) { return static_cast<int>(edge / unit * unit); };
    const auto round_up = [](int64_t edge, int64_t unit, int64_t limit) {
        return static_cast<int>(std::min(kx::divide_up(edge, unit) * unit, limit));
    };
    // Cutting comes first because round_down relies on edges that are not negative: integer
    // division truncates towards zero.
    area = kx_intersect_irect(area, kx::bounds_of(image));
    return {round_down(area.x0, x_unit), round_down(area.y0, y_unit), round_up(area.x1, x_unit, image.w),
            round_up(area.y1, y_unit, image.h)};
}

kx_image *kx_new_image_of_size(kx_context *ctx, int w, int h, int bpc, kx_colorspace *colorspace, int xres, int yres,
                               int interpolate, int imagemask, const float *decode, const int *colorkey, kx_image *mask,
                               size_t size, kx_image_get_pixmap_fn *get_pixmap, kx_image_get_size_fn *get_size,
                               kx_image_drop_fn *drop_image)
{
    if (w < 0 || h < 0 || bpc < 0 || bpc > max_bits_per_component)
        kx_throw(ctx, KX_ERROR_GENERIC, "illegal image of %d x %d with %d bits per component", w, h, bpc);

    // The block is zeroed, so a kind's own pointers are null until its constructor function sets
    // them.
    auto *image = static_cast<kx_image *>(kx_calloc(ctx, 1, std::max(size, sizeof(kx_image))));
    // The one reference belongs to the caller.
    image->key_storable.storable = {1, kx_drop_image_imp};
    image->w = w;
    image->h = h;
    image->n = static_cast<unsigned char>(colorspace ? colorspace->n : 1);
    image->bpc = static_cast<unsigned char>(bpc);
    image->imagemask = imagemask != 0;
    image->interpolate = interpolate != 0;
    image->color_key_set = colorkey != nullptr;
    image->invert_cmyk_dct = true;
    // The mask and the colorspace get references of their own, which kx_drop_image_base gives
    // back.
    image->mask = kx_keep_image(ctx, mask);
    image->xres = xres;
    image->yres = yres;
    image->colorspace = kx_keep_colorspace(ctx, colorspace);
    image->drop_image = drop_image;
    image->get_pixmap = get_pixmap;
    image->get_size = get_size;
    // Two values per component: the low and high bounds of a colour key or, if there is a mask,
    // the matte.
    if (colorkey)
        std::copy_n(colorkey, 2 * image->n, image->colorkey);
    // Needs n, bpc and the colorspace, so it comes after them.
    set_decode(ctx, *image, decode);
    return image;
}

kx_image *kx_keep_image(kx_context *ctx, kx_image *image)
{
    if (image)
        kx_keep_key_storable(ctx, &image->key_storable);
    return image;
}

void kx_drop_image(kx_context *ctx, kx_image *image)
{
    if (image)
        kx_drop_key_storable(ctx, &image->key_storable);
}

// References held by store keys are kept apart from ordinary ones, and must be returned with
// kx_drop_image_store_key.
kx_image *kx_keep_image_store_key(kx_context *ctx, kx_image *image)
{
    if (image)
        kx_keep_key_storable_key(ctx, &image->key_storable);
    return image;
}

void kx_drop_image_store_key(kx_context *ctx, kx_image *image)
{
    if (image)
        kx_drop_key_storable_key(ctx, &image->key_storable);
}

void kx_drop_image_imp(kx_context *ctx, kx_storable *storable)
{
    // Valid only while the storable lies at the very start of kx_image.
    auto *image = reinterpret_cast<kx_image *>(storable);
    if (image->drop_image)
        image->drop_image(ctx, image);
    kx_drop_image_base(ctx, image);
}

void kx_drop_image_base(kx_context *ctx, kx_image *image)
{
    kx_drop_colorspace(ctx, image->colorspace);
    kx_drop_image(ctx, image->mask);
    kx_free(ctx, image);
}

size_t kx_image_size(kx_context *ctx, kx_image *image)
{
    return image && image->get_size ? kx::call_slot(ctx, image->get_size, ctx, image) : 0;
}

void kx_image_resolution(const kx_image *image, int *xres, int *yres)
{
    *xres = image->xres != 0 ? image->xres : image->yres;
    *yres = image->yres != 0 ? image->yres : image->xres;
    // Both lines test the same condition, so that equal values still give two different
    // references.
    int &smaller = *xres < *yres ? *xres : *yres;
    int &larger = *xres < *yres ? *yres : *xres;
    if (smaller >= min_resolution && larger <= max_resolution)
        return;
    // Raises the smaller value to the minimum and keeps the ratio: 36 by 72 becomes 72 by 144. If
    // neither is known, both become 72.
    const double scaled = smaller > 0 ? static_cast<double>(larger) * min_resolution / smaller : min_resolution;
    larger = kx::saturate<int>(scaled);
    smaller = min_resolution;
}
