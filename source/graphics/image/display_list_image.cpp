// Images that are drawings, rendered when their pixels are asked for.

#include "graphics/image/image.h"
#include "graphics/refs.h"
#include "kelvo/display_list.h"
#include "kelvo/draw.h"
#include "runtime/error.h"
#include "support/checked.h"

#include <algorithm>

namespace {

constexpr int resolution = 96;
constexpr float points_per_inch = 72;

/// A guess: display lists do not know how much they hold.
constexpr size_t assumed_list_size = 4096;

struct kx_display_list_image : kx_image {
    // The list's sides are scaled to 1, so get_pixmap can size the drawing by multiplying with any
    // width and height.
    kx_matrix transform; // From the list's points to the unit square.
    kx_display_list *list;
};

kx_display_list_image &as_drawing(kx_image *image)
{
    return *static_cast<kx_display_list_image *>(image);
}

/// The pixels that an area of the image touches when the whole is rendered at w by h.
kx_irect scaled_area(const kx_image &image, kx_irect area, int64_t w, int64_t h)
{
    // Rounding goes outwards, so that partly touched pixels are included. With an image 100 wide
    // rendered at 50, columns 3 to 7 become 150/100 = 1 and 350/100 rounded up = 4. The divisors
    // are never 0, because pixels_for gives at least 1.
    area = kx_intersect_irect(area, kx::bounds_of(image));
    return {static_cast<int>(w * area.x0 / image.w), static_cast<int>(h * area.y0 / image.h),
            static_cast<int>(kx::divide_up(w * area.x1, image.w)),
            static_cast<int>(kx::divide_up(h * area.y1, image.h))};
}

kx_pixmap *get_pixmap(kx_context *ctx, kx_image *base, kx_irect *subarea, int w, int h, int *l2factor)
{
    // A list can draw further images, whose rendering leads back here, so the nesting is counted.
    const kx::DepthGuard guard{ctx, "images"};
    const kx_display_list_image &image = as_drawing(base);
    const kx_irect box = scaled_area(image, subarea ? *subarea : kx::bounds_of(image), w, h);
    kx::Ref pixmap{ctx, kx_new_pixmap_with_bbox(ctx, image.colorspace, box, nullptr, 0)};
    kx_clear_pixmap(ctx, pixmap.get());

    // A list 72 points wide, rendered 96 pixels wide, has its x coordinates multiplied by 96 *
    // 1/72, so that 72 lands on 96.
    const kx_matrix ctm = kx_pre_scale(image.transform, static_cast<float>(w), static_cast<float>(h));
    kx_device *device = kx_new_draw_device(ctx, ctm, pixmap.get());
    // Drops the device even if running the list throws. Being declared after the pixmap, it goes
    // before the pixmap's reference does.
    const kx::Defer drop_device{[&] { kx_drop_device(ctx, device); }};
    kx_run_display_list(ctx, image.list, device, kx_identity, kx_infinite_rect, nullptr);
    kx_close_device(ctx, device);

    // The pixels already have the size asked for, so no halving is left to the caller.
    if (l2factor)
        *l2factor = 0;
    return pixmap.release();
}

size_t get_size(kx_context *, kx_image *)
{
    return sizeof(kx_display_list_image) + assumed_list_size;
}

void drop_image(kx_context *ctx, kx_image *image)
{
    kx_drop_display_list(ctx, as_drawing(image).list);
}

int pixels_for(float points)
{
    // 72 points give 96 pixels, and a tiny, zero or negative length still gives 1.
    return std::max(kx::saturate<int>(points * resolution / points_per_inch), 1);
}

float reciprocal(float points)
{
    return points > 0 ? 1 / points : 1;
}

} // namespace

kx_image *kx_new_image_from_display_list(kx_context *ctx, float w, float h, kx_display_list *list)
{
    kx_image *image = kx_new_image_of_size(ctx, pixels_for(w), pixels_for(h), 8, kx_device_rgb(ctx), resolution,
                                           resolution, 0, 0, nullptr, nullptr, nullptr, sizeof(kx_display_list_image),
                                           get_pixmap, get_size, drop_image);
    image->render_at_size = true;
    as_drawing(image).transform = kx_scale(reciprocal(w), reciprocal(h));
    // The image takes its own reference, which drop_image gives back; the caller still holds the
    // one it came with.
    as_drawing(image).list = kx_keep_display_list(ctx, list);
    return image;
}
