// The device that collects the text, and on request the images, of a page.

#include "document/devices/device.h"
#include "document/devices/painted_texts.h"
#include "document/options.h"
#include "document/refs.h"
#include "document/stext/layout.h"
#include "document/stext/page.h"
#include "kelvo/draw.h"

#include <memory>

namespace kx::stext {
namespace {

/// Images that are fainter than this are taken for watermarks and left out.
constexpr float min_image_alpha = 0.5f;

struct kx_stext_device : kx_device {
    Layout layout;
    // Text that is filled and stroked, or painted and added to the clip, is read once.
    PaintedTexts painted;
};

kx_stext_device &stext_device(kx_device *dev)
{
    return *static_cast<kx_stext_device *>(dev);
}

Layout &layout_of(kx_device *dev)
{
    return stext_device(dev).layout;
}

/// Adds the characters of a text call to the page, unless the call before gave the same text under the same matrix.
void take_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm)
{
    kx_stext_device &device = stext_device(dev);
    if (device.painted.remember(ctx, text, ctm))
        device.layout.add_text(ctx, *text, ctm);
}

/// Adds the characters of a clip that the text calls since the last clip did not paint.
void take_clip_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm)
{
    kx_stext_device &device = stext_device(dev);
    if (const Ref unpainted = device.painted.take_unpainted(ctx, text, ctm))
        device.layout.add_text(ctx, *unpainted.get(), ctm);
}

// The text slots differ only in what they take after the matrix, which these ignore.

template <class... Ignored>
void kx_stext_fill_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, Ignored...)
{
    take_text(ctx, dev, text, ctm);
}

template <class... Ignored>
void kx_stext_stroke_text(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *, kx_matrix ctm,
                          Ignored...)
{
    take_text(ctx, dev, text, ctm);
}

template <class... Ignored>
void kx_stext_clip_text(kx_context *ctx, kx_device *dev, const kx_text *text, kx_matrix ctm, Ignored...)
{
    take_clip_text(ctx, dev, text, ctm);
}

template <class... Ignored>
void kx_stext_clip_stroke_text(kx_context *ctx, kx_device *dev, const kx_text *text, const kx_stroke_state *,
                               kx_matrix ctm, Ignored...)
{
    take_clip_text(ctx, dev, text, ctm);
}

void kx_stext_fill_image(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, float alpha,
                         const kx_color_params *)
{
    if (alpha >= min_image_alpha)
        kx_stext_add_image_block(ctx, layout_of(dev).page(), ctm, image);
}

void kx_stext_fill_image_mask(kx_context *ctx, kx_device *dev, kx_image *image, kx_matrix ctm, kx_colorspace *,
                              const float *, float alpha, const kx_color_params *color_params)
{
    kx_stext_fill_image(ctx, dev, image, ctm, alpha, color_params);
}

Ref<kx_image> kx_stext_image_from_shade(kx_context *ctx, kx_shade *shade, kx_matrix ctm, kx_irect box,
                                        const kx_color_params *color_params)
{
    const Ref pixmap{ctx, kx_new_pixmap_with_bbox(ctx, kx_device_rgb(ctx), box, nullptr, !shade->use_background)};
    if (shade->use_background)
        kx_fill_pixmap_with_color(ctx, pixmap.get(), shade->colorspace, shade->background, color_params);
    else
        kx_clear_pixmap(ctx, pixmap.get());
    kx_paint_shade(ctx, shade, nullptr, ctm, pixmap.get(), color_params, box, nullptr);
    return {ctx, kx_new_image_from_pixmap(ctx, pixmap.get(), nullptr)};
}

void kx_stext_fill_shade(kx_context *ctx, kx_device *dev, kx_shade *shade, kx_matrix ctm, float alpha,
                         const kx_color_params *color_params)
{
    if (!(alpha >= min_image_alpha))
        return;
    kx_stext_page &page = layout_of(dev).page();
    const kx_rect bounds = kx_intersect_rect(kx_bound_shade(ctx, shade, ctm), kx_device_current_scissor(ctx, dev));
    const kx_irect box = kx_irect_from_rect(kx_is_infinite_rect(bounds) ? page.mediabox : bounds);
    if (kx_is_empty_irect(box) || kx_is_infinite_irect(box))
        return;

    const Ref image = kx_stext_image_from_shade(ctx, shade, ctm, box, color_params);
    const kx_rect place = kx_rect_from_irect(box);
    kx_stext_add_image_block(ctx, page, {place.x1 - place.x0, 0, 0, place.y1 - place.y0, place.x0, place.y0},
                             image.get());
}

void kx_stext_close_device(kx_context *, kx_device *dev)
{
    compute_boxes(layout_of(dev).page());
}

void kx_stext_drop_device(kx_context *ctx, kx_device *dev)
{
    stext_device(dev).painted.release(ctx);
}

} // namespace
} // namespace kx::stext

kx_stext_options *kx_parse_stext_options(kx_context *, kx_stext_options *options, const char *text)
{
    options->flags = 0;
    if (kx::is_option_on(text, "preserve-ligatures"))
        options->flags |= KX_STEXT_PRESERVE_LIGATURES;
    if (kx::is_option_on(text, "preserve-whitespace"))
        options->flags |= KX_STEXT_PRESERVE_WHITESPACE;
    if (kx::is_option_on(text, "preserve-images"))
        options->flags |= KX_STEXT_PRESERVE_IMAGES;
    return options;
}

kx_device *kx_new_stext_device(kx_context *ctx, kx_stext_page *page, const kx_stext_options *options)
{
    using namespace kx::stext;

    const int flags = options ? options->flags : 0;
    auto *dev = kx::new_device<kx_stext_device>(ctx);
    std::construct_at(&dev->layout, page, flags);
    dev->close_device = kx_stext_close_device;
    dev->drop_device = kx_stext_drop_device;
    dev->fill_text = kx_stext_fill_text;
    dev->clip_text = kx_stext_clip_text;
    dev->ignore_text = kx_stext_fill_text;
    dev->stroke_text = kx_stext_stroke_text;
    dev->clip_stroke_text = kx_stext_clip_stroke_text;

    // Producers do not even load images for a device whose image slots are empty.
    if (flags & KX_STEXT_PRESERVE_IMAGES) {
        dev->hints |= KX_DEVHINT_TRACK_SCOPES;
        dev->fill_shade = kx_stext_fill_shade;
        dev->fill_image = kx_stext_fill_image;
        dev->fill_image_mask = kx_stext_fill_image_mask;
    }
    return dev;
}
