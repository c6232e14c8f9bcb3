// Painting images and image masks, and clipping to them. Only what can be seen is decoded, and an image that shrinks is
// filtered down to its size before it is painted.

#include "document/devices/device.h"
#include "graphics/image/image.h"
#include "graphics/pixel.h"
#include "graphics/pixmap/convert.h"
#include "render/device/color.h"
#include "render/device/knockout.h"
#include "render/device/slots.h"
#include "runtime/error.h"
#include "runtime/settings.h"

namespace kx {
namespace {

/// The pixels of an image, or of a part of it, on their way to the painter.
struct Picture {
    /// `area` is null for all of the image.
    Picture(kx_context *ctx, kx_image *image, const kx_irect *area, kx_matrix image_ctm) : ctm{image_ctm}
    {
        pixmap = {ctx, kx_get_pixmap_from_image(ctx, image, area, &ctm, &drawn_w, &drawn_h)};
    }

    /// The pixels that it may touch, even after fitting it to their grid.
    kx_irect reach() const { return kx_irect_from_rect(kx_expand_rect(image_bounds(ctm), 2)); }

    Ref<kx_pixmap> pixmap;
    kx_matrix ctm; ///< From the unit square, which the pixmap fills.
    int drawn_w = 0, drawn_h = 0;
};

/// The part of an image that bears on the pixels in `scissor`, with a margin for the filters. It may be empty.
kx_irect visible_area(const kx_image &image, kx_matrix ctm, kx_irect scissor)
{
    if (kx_is_empty_irect(scissor))
        return kx_empty_irect;
    kx_matrix inverse;
    if (kx_try_invert_matrix(&inverse, ctm) != 0)
        return bounds_of(image);

    inverse = kx_post_scale(inverse, static_cast<float>(image.w), static_cast<float>(image.h));
    const float margin = 4 * std::max(1.0f, kx_matrix_max_expansion(inverse));
    const kx_rect area = kx_expand_rect(kx_transform_rect(kx_rect_from_irect(scissor), inverse), margin);
    return kx_intersect_irect(kx_irect_from_rect(area), bounds_of(image));
}

/// The matrix stays as it is, since it maps the unit square whatever the size of the pixmap.
kx_pixmap *scale_to_drawn_size(kx_context *ctx, const kx_draw_device &dev, const Picture &picture, int x, int y)
{
    const auto w = static_cast<float>(std::max(picture.drawn_w, 1));
    const auto h = static_cast<float>(std::max(picture.drawn_h, 1));
    return kx_scale_pixmap_cached(ctx, picture.pixmap.get(), static_cast<float>(x), static_cast<float>(y), w, h,
                                  nullptr, dev.column_cache, dev.row_cache);
}

/// The same matrix, or box, with the axes of the device exchanged.
kx_matrix transposed(kx_matrix m)
{
    return {m.b, m.a, m.d, m.c, m.f, m.e};
}

kx_irect transposed(kx_irect box)
{
    return {box.y0, box.x0, box.y1, box.x1};
}

/// Scales an upright or quarter-turned picture straight onto the pixels in `clip`, and changes its matrix so that the
/// result is painted one to one. Gives null when there is no result.
kx_pixmap *kx_draw_scale_image_pixmap(kx_context *ctx, const kx_draw_device &dev, Picture &picture, kx_irect clip,
                                      bool gridfit)
{
    const auto is_upright = [](kx_matrix m) { return m.a != 0 && m.b == 0 && m.c == 0 && m.d != 0; };
    const bool turned = is_upright(transposed(picture.ctm));
    if (!turned && !is_upright(picture.ctm))
        return picture.drawn_w > 0 && picture.drawn_h > 0 ? scale_to_drawn_size(ctx, dev, picture, 0, 0) : nullptr;

    kx_matrix m = gridfit ? kx_gridfit_matrix(dev.fits_as_tiled(), picture.ctm) : picture.ctm;
    if (turned) {
        m = transposed(m);
        clip = transposed(clip);
    }
    kx_pixmap *scaled =
        kx_scale_pixmap_cached(ctx, picture.pixmap.get(), m.e, m.f, m.a, m.d, &clip, dev.column_cache, dev.row_cache);
    if (scaled) {
        const kx_matrix onto_pixels = placement_of(*scaled, 0, 0);
        picture.ctm = turned ? transposed(onto_pixels) : onto_pixels;
    }
    return scaled;
}

/// Scales a picture if the host's hook wants that. Only opaque pictures are fitted to the pixel grid, since that makes
/// neighbours overlap.
void prescale(kx_context *ctx, const kx_draw_device &dev, Picture &picture, kx_irect clip, bool opaque)
{
    const kx_tuning_context &tuning = *ctx->tuning;
    const kx_pixmap &pixmap = *picture.pixmap;
    if (!call_slot(ctx, tuning.image_scale, tuning.image_scale_arg, picture.drawn_w, picture.drawn_h, pixmap.w,
                   pixmap.h))
        return;

    const bool gridfit = opaque && !(dev.draw_flags & KX_DRAWDEV_FLAGS_TYPE3);
    kx_pixmap *scaled = kx_draw_scale_image_pixmap(ctx, dev, picture, clip, gridfit);
    if (!scaled)
        scaled = scale_to_drawn_size(ctx, dev, picture, pixmap.x, pixmap.y);
    if (scaled)
        picture.pixmap = {ctx, scaled};
}

/// Brings a picture into the colours of `dest`, and answers the components that it then leaves alone.
kx_overprint_mask kx_draw_convert_pixmap(kx_context *ctx, const kx_draw_device &dev, Picture &picture,
                                         const kx_colorspace *source, const kx_pixmap &dest,
                                         const kx_color_params *params)
{
    const kx_pixmap *pixmap = picture.pixmap.get();
    const bool overprints = params && params->op;
    const bool is_named = kx_colorspace_is_device_n(ctx, source);
    if (is_named && dest.seps) {
        picture.pixmap = {ctx, kx_clone_pixmap_area_with_different_seps(ctx, pixmap, nullptr, dest.colorspace,
                                                                        dest.seps, params, dev.default_cs)};
        return overprints ? kx_draw_overprint_by_name(ctx, dest, source) : 0;
    }

    // A picture that was scaled for this drawing alone is converted where it lies.
    if (!kx::convert_pixmap_in_place(ctx, *picture.pixmap, dest.colorspace, nullptr, dev.default_cs, params))
        picture.pixmap = {ctx, kx_convert_pixmap(ctx, pixmap, dest.colorspace, nullptr, dev.default_cs, params, true)};
    if (!overprints || !kx_colorspace_is_cmyk(ctx, dest.colorspace))
        return 0;
    return is_named ? kx_draw_overprint_by_name(ctx, dest, source) : components_beyond_cmyk(dest);
}

enum class Conversion { none, before_scaling, after_scaling };

/// Scaling is done in the space with fewer components. Indices cannot be scaled, and the painter spreads plain gray.
Conversion plan_conversion(kx_context *ctx, const kx_colorspace *source, const kx_pixmap &dest)
{
    const kx_colorspace *model = dest.colorspace;
    const bool into_rgb = model == kx_device_rgb(ctx) || model == kx_device_bgr(ctx);
    if (!dest.seps && (source == model || (source == kx_device_gray(ctx) && into_rgb)))
        return Conversion::none;
    if (kx_colorspace_is_gray(ctx, source))
        return Conversion::after_scaling;
    if (kx_colorspace_is_indexed(ctx, source) || kx_colorspace_n(ctx, source) > kx_colorspace_n(ctx, model))
        return Conversion::before_scaling;
    return Conversion::after_scaling;
}

/// Nothing when none of the image can be seen.
std::optional<Picture> decode_visible(kx_context *ctx, kx_draw_device &dev, kx_image *image, kx_matrix ctm, float alpha,
                                      const kx_color_params *params)
{
    if (alpha == 0)
        return std::nullopt;
    const kx_irect area = visible_area(*image, dev.to_pixels(ctm), current_state(ctx, dev, params).scissor);
    if (kx_is_empty_irect(area))
        return std::nullopt;
    return Picture{ctx, image, &area, dev.to_pixels(ctm)};
}

} // namespace
} // namespace kx

void kx_draw_fill_image(kx_context *ctx, kx_draw_device &dev, kx_image *image, kx_matrix ctm, float alpha,
                        const kx_color_params *params)
{
    auto picture = kx::decode_visible(ctx, dev, image, ctm, alpha, params);
    if (!picture)
        return;

    const kx_draw_state &state = dev.stack.top();
    const kx::Ref source = kx::share(ctx, kx_draw_default_colorspace(ctx, picture->pixmap->colorspace, dev.default_cs));
    const kx::Conversion conversion = kx::plan_conversion(ctx, source.get(), *state.dest);
    kx_overprint_mask overprint = 0;
    if (conversion == kx::Conversion::before_scaling)
        overprint = kx::kx_draw_convert_pixmap(ctx, dev, *picture, source.get(), *state.dest, params);
    if (dev.smooths_images())
        kx::prescale(ctx, dev, *picture, state.scissor, alpha == 1);
    if (conversion == kx::Conversion::after_scaling)
        overprint = kx::kx_draw_convert_pixmap(ctx, dev, *picture, source.get(), *state.dest, params);

    dev.stack.prepare(kx_intersect_irect(picture->reach(), state.scissor));
    const kx::Element element{ctx, dev, picture->reach()};
    kx_affine_paint_image(kx::image_target(element.state(), overprint), *picture->pixmap, dev.place_image(picture->ctm),
                          kx::sample_from_unit(alpha));
}

void kx_draw_fill_image_mask(kx_context *ctx, kx_draw_device &dev, kx_image *image, kx_matrix ctm,
                             kx_colorspace *colorspace, const float *color, float alpha, const kx_color_params *params)
{
    auto picture = kx::decode_visible(ctx, dev, image, ctm, alpha, params);
    if (!picture)
        return;

    const kx_draw_state &state = dev.stack.top();
    if (dev.smooths_images())
        kx::prescale(ctx, dev, *picture, state.scissor, alpha == 1);
    const auto resolved = kx_draw_resolve_color(ctx, *state.dest, {colorspace, color, alpha, params}, dev.default_cs);

    dev.stack.prepare(kx_intersect_irect(picture->reach(), state.scissor));
    const kx::Element element{ctx, dev, picture->reach()};
    kx_affine_paint_colour_mask(kx::image_target(element.state(), resolved.overprint), *picture->pixmap,
                                dev.place_image(picture->ctm), resolved.bytes.data());
}

void kx_draw_clip_image_mask(kx_context *ctx, kx_draw_device &dev, kx_image *image, kx_matrix ctm, kx_rect scissor)
{
    kx::current_state(ctx, dev);
    if (image->w == 0 || image->h == 0)
        return kx::push_scissor(ctx, dev, kx_empty_irect);

    const kx_irect bounds = kx_irect_from_rect(kx::image_bounds(dev.to_pixels(ctm)));
    const kx_irect box = kx_intersect_irect(bounds, dev.visible_part(scissor));
    kx::push_masked_clip(ctx, dev, box, [&](const kx_draw_state &clip) {
        kx::Picture picture{ctx, image, nullptr, dev.to_pixels(ctm)};
        kx::prescale(ctx, dev, picture, box, true);
        kx_affine_paint_image({clip.mask, box}, *picture.pixmap, dev.place_image(picture.ctm), 255);
    });
}
