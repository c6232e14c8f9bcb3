// Rendering a page as a string of options asks.

#include "document/options.h"
#include "render/device/device.h"
#include "support/checked.h"

#include <cmath>

namespace {

constexpr float points_per_inch = 72;

struct PageSize {
    float w, h; // whole numbers of pixels, before rotating
};

// A side of zero or less counts as missing. With both missing the resolution decides: 612 by 792
// points at 150 per inch give 1275 by 1650 pixels. With one given, the other follows the page's
// proportions: a width of 300 gives 300 / 612 * 792 = 388.2, so 388. Two given sides are taken as
// they are.
PageSize page_size(const kx_draw_options &options, float page_w, float page_h)
{
    const auto rounded = [](float pixels) { return std::floor(pixels + 0.5f); };
    auto w = static_cast<float>(options.width);
    auto h = static_cast<float>(options.height);
    if (w <= 0 && h <= 0) {
        w = rounded(page_w * static_cast<float>(options.x_resolution) / points_per_inch);
        h = rounded(page_h * static_cast<float>(options.y_resolution) / points_per_inch);
    } else if (h <= 0) {
        h = rounded(w / page_w * page_h);
    } else if (w <= 0) {
        w = rounded(h / page_h * page_w);
    }
    return {w, h};
}

/// The scaled page's bounds rounded outwards gain a pixel wherever a product lands just past a whole number, so a page
/// turned by right angles gets exactly its size, from its corner's nearest pixel.
kx_irect page_box(kx_rect page, PageSize size, int rotate)
{
    const kx_irect bounds = kx_irect_from_rect(page);
    if (rotate % 90 != 0)
        return bounds;
    // A page of 1275 by 1650 pixels turned by 90 degrees needs a box 1650 wide and 1275 high.
    // Negative angles work too, since -90 % 180 is -90, not zero.
    const bool on_side = rotate % 180 != 0;
    const int x0 = kx::saturate<int>(std::round(page.x0));
    const int y0 = kx::saturate<int>(std::round(page.y0));
    return {x0, y0, kx::saturating_add(x0, kx::saturate<int>(on_side ? size.h : size.w)),
            kx::saturating_add(y0, kx::saturate<int>(on_side ? size.w : size.h))};
}

} // namespace

kx_draw_options *kx_parse_draw_options(kx_context *ctx, kx_draw_options *options, const char *string)
{
    kx::warn_of_strange_options(ctx, string, {kx::draw_option_keys});
    return kx::read_draw_options(ctx, options, string);
}

kx_device *kx_new_draw_device_with_options(kx_context *ctx, const kx_draw_options *options, kx_rect mediabox,
                                           kx_pixmap **pixmap)
{
    *pixmap = nullptr;
    // A copy, so that the levels in the options leave those of the context alone.
    kx_aa_context aa = *ctx->aa;
    kx_apply_graphics_aa_level(aa, options->graphics);
    kx_apply_text_aa_level(aa, options->text_graphics);

    const float page_w = mediabox.x1 - mediabox.x0, page_h = mediabox.y1 - mediabox.y0;
    const PageSize size = page_size(*options, page_w, page_h);
    // The scale comes from the rounded size, so it can differ slightly from the resolution: 595.28
    // points at 72 per inch become 595 pixels.
    const kx_matrix ctm =
        kx_pre_rotate(kx_scale(size.w / page_w, size.h / page_h), static_cast<float>(options->rotate));
    const kx_irect box = page_box(kx_transform_rect(mediabox, ctm), size, options->rotate);
    // Owned here until the device exists, so that a failure before then leaves the caller's
    // pointer null.
    kx::Ref page{ctx, kx_new_pixmap_with_bbox(ctx, options->colorspace, box, nullptr, options->alpha)};
    kx_set_pixmap_resolution(ctx, page.get(), options->x_resolution, options->y_resolution);
    kx_clear_pixmap(ctx, page.get());

    kx_device *dev = kx_new_draw_device_imp(ctx, ctm, page.get(), &aa, nullptr, nullptr);
    *pixmap = page.release();
    return dev;
}
