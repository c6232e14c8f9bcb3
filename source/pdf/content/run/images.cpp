// Painting images and shadings.
#include "document/devices/device.h"
#include "pdf/content/run/painting.h"

using pdf::Side;

namespace {

/// An image as a shape; it can only be filled.
struct Stencil {
    kx_context *ctx;
    kx_device *dev;
    kx_image *image;
    kx_matrix ctm;

    kx_rect bounds() const { return kx::image_bounds(ctm); }

    void paint(Side, const pdf_material &m) const
    {
        kx_fill_image_mask(ctx, dev, image, ctm, m.colorspace, m.v, m.alpha, &m.color_params);
    }

    void clip(Side) const { kx_clip_image_mask(ctx, dev, image, ctm, bounds()); }
};

void pdf_show_image_imp(kx_context *ctx, pdf_run_processor &proc, kx_image *image, kx_matrix ctm)
{
    if (image->colorspace) {
        const pdf_material &fill = proc.top().fill;
        kx_fill_image(ctx, proc.dev, image, ctm, fill.alpha, &fill.color_params);
    } else {
        const Stencil stencil{ctx, proc.dev, image, ctm};
        pdf::paint_side(ctx, proc, stencil, Side::fill);
    }
}

void pdf_show_image(kx_context *ctx, pdf_run_processor &proc, kx_image *image)
{
    if (proc.hidden > 0)
        return;
    // The first row belongs at the top of the unit square.
    const kx_matrix ctm = kx_pre_scale(kx_pre_translate(proc.top().ctm, 0, 1), 1, -1);
    const auto bounds = [&] { return kx::image_bounds(ctm); };
    if (!image->mask)
        return pdf::with_transparency(ctx, proc, bounds, [&] { pdf_show_image_imp(ctx, proc, image, ctm); });

    // An image's own mask overrides the soft mask of the state (ISO 32000-1, 11.6.4.3).
    pdf::with_blend_mode(ctx, proc, bounds, [&] {
        kx_clip_image_mask(ctx, proc.dev, image->mask, ctm, bounds());
        pdf::DeviceScope clip{ctx, proc.dev, kx_pop_clip};
        pdf_show_image_imp(ctx, proc, image, ctm);
        clip.close();
    });
}

void show_named_image(kx_context *ctx, pdf_run_processor &proc, const char *, kx_image *image)
{
    pdf_show_image(ctx, proc, image);
}

void pdf_show_shade(kx_context *ctx, pdf_run_processor &proc, const char *, kx_shade *shade)
{
    if (proc.hidden > 0)
        return;
    const kx_matrix ctm = proc.top().ctm;
    const auto bounds = [&] { return kx_bound_shade(ctx, shade, ctm); };
    pdf::with_transparency(ctx, proc, bounds, [&] {
        const pdf_material &fill = proc.top().fill;
        kx_fill_shade(ctx, proc.dev, shade, ctm, fill.alpha, &fill.color_params);
    });
}

} // namespace

void pdf::set_image_slots(pdf_run_processor &proc)
{
    proc.op_sh = run_slot<pdf_show_shade>;

    // Without these slots the interpreter does not even load the images.
    if (proc.dev->fill_image || proc.dev->fill_image_mask || proc.dev->clip_image_mask) {
        proc.op_BI = run_slot<pdf_show_image>;
        proc.op_Do_image = run_slot<show_named_image>;
    }
}
