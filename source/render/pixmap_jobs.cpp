// The one-call jobs that draw a source (a page, its contents, an annotation, a list) into a new pixmap.

#include "document/job_sources.h"
#include "kelvo/convenience.h"
#include "render/device/device.h"

namespace {

// The type of `source` alone decides how bounds_of and run_and_close treat it, so the functions
// below differ only in what they pass.
kx_pixmap *render(kx_context *ctx, auto source, kx_matrix ctm, kx_colorspace *colorspace, int alpha)
{
    // The same ctm shapes this box and drives the device, so the drawing lands inside the pixmap's
    // own area.
    const kx_irect box = kx_round_rect(kx_transform_rect(kx::bounds_of(ctx, source), ctm));
    kx::Ref pixmap{ctx, kx_new_pixmap_with_bbox(ctx, colorspace, box, nullptr, alpha)};
    // With alpha, the pixmap must be cleared before drawing; without it, the background is left to
    // the on-white device.
    if (alpha) {
        kx_clear_pixmap(ctx, pixmap.get());
        kx::run_and_close(ctx, source, kx_new_draw_device(ctx, ctm, pixmap.get()));
    } else {
        kx::run_and_close(ctx, source, kx_new_draw_device_on_white(ctx, ctm, pixmap.get()));
    }
    // Gives up the Ref's ownership, so the pixmap outlives this function and belongs to the
    // caller.
    return pixmap.release();
}

} // namespace

kx_pixmap *kx_new_pixmap_from_page(kx_context *ctx, kx_page *page, kx_matrix ctm, kx_colorspace *colorspace, int alpha)
{
    return render(ctx, page, ctm, colorspace, alpha);
}

kx_pixmap *kx_new_pixmap_from_page_number(kx_context *ctx, kx_document *doc, int number, kx_matrix ctm,
                                          kx_colorspace *colorspace, int alpha)
{
    // The temporary from load_page lasts until this full expression ends, so the page stays held
    // while render uses the bare pointer.
    return render(ctx, kx::load_page(ctx, doc, number).get(), ctm, colorspace, alpha);
}

kx_pixmap *kx_new_pixmap_from_page_contents(kx_context *ctx, kx_page *page, kx_matrix ctm, kx_colorspace *colorspace,
                                            int alpha)
{
    return render(ctx, kx::Contents{page}, ctm, colorspace, alpha);
}

kx_pixmap *kx_new_pixmap_from_annot(kx_context *ctx, kx_annot *annot, kx_matrix ctm, kx_colorspace *colorspace,
                                    int alpha)
{
    return render(ctx, annot, ctm, colorspace, alpha);
}

kx_pixmap *kx_new_pixmap_from_display_list(kx_context *ctx, kx_display_list *list, kx_matrix ctm,
                                           kx_colorspace *colorspace, int alpha)
{
    return render(ctx, list, ctm, colorspace, alpha);
}
