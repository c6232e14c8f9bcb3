// Making, closing and dropping draw devices.

#include "document/devices/device.h"
#include "render/device/color.h"
#include "render/device/slots.h"

namespace {

void pop_down_to(kx_context *ctx, kx::StateStack &stack, int depth)
{
    if (stack.depth() > depth)
        kx_warn(ctx, "items left on stack in draw device: %d", stack.depth());
    while (stack.depth() > depth)
        stack.pop(ctx);
}

void kx_draw_close_device(kx_context *ctx, kx_draw_device &dev)
{
    // A spots state sits at depth 1, under every scope, and must survive to be converted below. If
    // nothing was drawn, the depth may still be 0.
    pop_down_to(ctx, dev.stack, dev.resolve_spots ? 1 : 0);
    // This comes before the early return, so that blank paper is set even when nothing was drawn.
    dev.stack.finish_paper(ctx);
    if (dev.stack.depth() == 0)
        return;

    // The spots state is popped even if the conversion throws. Until then its pixmap is the source
    // and the page below it the target.
    const kx::Defer pop{[&] { dev.stack.pop(ctx); }};
    kx_copy_pixmap_area_converting_seps(ctx, dev.stack.below().dest, dev.stack.top().dest, kx_default_color_params(ctx),
                                        dev.proof_cs, dev.default_cs);
}

// Dropping converts nothing: what was drawn in a spots state reaches the page only through
// kx_draw_close_device.
void kx_draw_drop_device(kx_context *ctx, kx_draw_device &dev)
{
    kx_drop_default_colorspaces(ctx, dev.default_cs);
    kx_drop_colorspace(ctx, dev.proof_cs);
    pop_down_to(ctx, dev.stack, 0);
    dev.stack.release(ctx);
    kx_drop_scale_cache(ctx, dev.column_cache);
    kx_drop_scale_cache(ctx, dev.row_cache);
    kx_drop_rasterizer(ctx, dev.rast);
}

void kx_draw_ignore_text(kx_context *, kx_draw_device &, const kx_text *, kx_matrix) {}

void kx_draw_render_flags(kx_context *, kx_draw_device &dev, int set, int clear)
{
    // A flag in both sets ends up cleared: from 0, setting 3 and clearing 1 leaves 2.
    dev.draw_flags = (dev.draw_flags | set) & ~clear;
}

void kx_draw_set_default_colorspaces(kx_context *ctx, kx_draw_device &dev, kx_default_colorspaces *defaults)
{
    // The new reference is taken before the old one is replaced, so passing the current defaults
    // again is fine. The output intent among them is read when the spots state is decided, so a
    // later change does not alter the press space.
    kx::replace_ref(ctx, dev.default_cs, kx_keep_default_colorspaces(ctx, defaults));
}

/// Converts to the type of the slot that it is assigned to.
template <auto function>
constexpr auto slot = [](kx_context *ctx, kx_device *dev, auto... arguments) {
    // The cast holds because these slots are put only on devices created as kx_draw_device.
    return function(ctx, static_cast<kx_draw_device &>(*dev), arguments...);
};

void fill_slots(kx_device &dev)
{
    dev.close_device = slot<kx_draw_close_device>;
    dev.fill_path = slot<kx_draw_fill_path>;
    dev.stroke_path = slot<kx_draw_stroke_path>;
    dev.clip_path = slot<kx_draw_clip_path>;
    dev.clip_stroke_path = slot<kx_draw_clip_stroke_path>;
    dev.fill_text = slot<kx_draw_fill_text>;
    dev.stroke_text = slot<kx_draw_stroke_text>;
    dev.clip_text = slot<kx_draw_clip_text>;
    dev.clip_stroke_text = slot<kx_draw_clip_stroke_text>;
    dev.ignore_text = slot<kx_draw_ignore_text>;
    dev.fill_shade = slot<kx_draw_fill_shade>;
    dev.fill_image = slot<kx_draw_fill_image>;
    dev.fill_image_mask = slot<kx_draw_fill_image_mask>;
    dev.clip_image_mask = slot<kx_draw_clip_image_mask>;
    dev.pop_clip = slot<kx_draw_pop_clip>;
    dev.begin_mask = slot<kx_draw_begin_mask>;
    dev.end_mask = slot<kx_draw_end_mask>;
    dev.begin_group = slot<kx_draw_begin_group>;
    dev.end_group = slot<kx_draw_end_group>;
    dev.begin_tile = slot<kx_draw_begin_tile>;
    dev.end_tile = slot<kx_draw_end_tile>;
    dev.render_flags = slot<kx_draw_render_flags>;
    dev.set_default_colorspaces = slot<kx_draw_set_default_colorspaces>;
}

} // namespace

kx_draw_device *kx_new_draw_device_imp(kx_context *ctx, kx_matrix transform, kx_pixmap *dest, const kx_aa_context *aa,
                                       const kx_irect *clip, kx_colorspace *proof, std::optional<uint8_t> paper)
{
    // Checked before anything is allocated, so a throw here leaves nothing to release.
    kx::check_paintable(ctx, dest->colorspace, dest->seps);

    kx::Ref dev{ctx, kx::new_device<kx_draw_device>(ctx)};
    // Set ahead of the steps that can throw, so that a half-built device is dropped through its
    // own function. The other slots wait until the parts they use exist.
    dev->drop_device = slot<kx_draw_drop_device>;
    dev->transform = transform;
    dev->proof_cs = kx_keep_colorspace(ctx, proof);
    // Only a first guess: kx_draw_push_spot_state clears it when the page turns out to need no
    // conversion.
    dev->resolve_spots = dest->seps || proof;
    // The base scissor is the pixmap's box cut by the clip. A box from 0 to 100 each way and a
    // clip from 50 to 200 leave 50 to 100.
    dev->stack.start(ctx, *dest, kx_intersect_irect(kx_pixmap_bbox(ctx, dest), clip ? *clip : kx_infinite_irect),
                     paper);
    dev->rast = kx_new_rasterizer(ctx, aa);
    dev->column_cache = kx_new_scale_cache(ctx);
    dev->row_cache = kx_new_scale_cache(ctx);
    fill_slots(*dev);
    return dev.release();
}

kx_device *kx_new_draw_device(kx_context *ctx, kx_matrix transform, kx_pixmap *dest)
{
    return kx_new_draw_device_imp(ctx, transform, dest, nullptr, nullptr, nullptr);
}

kx_device *kx_new_draw_device_with_bbox(kx_context *ctx, kx_matrix transform, kx_pixmap *dest, const kx_irect *clip)
{
    return kx_new_draw_device_imp(ctx, transform, dest, nullptr, clip, nullptr);
}

// With a proof space other than that of `dest`, drawing goes to a separate pixmap, and `dest`
// receives the result only on closing.
kx_device *kx_new_draw_device_with_proof(kx_context *ctx, kx_matrix transform, kx_pixmap *dest, kx_colorspace *proof)
{
    return kx_new_draw_device_imp(ctx, transform, dest, nullptr, nullptr, proof);
}

kx_device *kx_new_draw_device_with_bbox_proof(kx_context *ctx, kx_matrix transform, kx_pixmap *dest,
                                              const kx_irect *clip, kx_colorspace *proof)
{
    return kx_new_draw_device_imp(ctx, transform, dest, nullptr, clip, proof);
}

kx_device *kx_new_draw_device_on_white(kx_context *ctx, kx_matrix transform, kx_pixmap *dest)
{
    // White is one byte throughout in three colours without spots; elsewhere the page is cleared at once.
    if (dest->alpha || dest->seps || dest->n != 3) {
        kx_clear_pixmap_with_value(ctx, dest, 0xFF);
        return kx_new_draw_device(ctx, transform, dest);
    }
    return kx_new_draw_device_imp(ctx, transform, dest, nullptr, nullptr, nullptr, uint8_t{0xFF});
}

kx_device *kx_new_draw_device_type3(kx_context *ctx, kx_matrix transform, kx_pixmap *dest)
{
    kx_draw_device *dev = kx_new_draw_device_imp(ctx, transform, dest, nullptr, nullptr, nullptr);
    dev->draw_flags |= KX_DRAWDEV_FLAGS_TYPE3;
    return dev;
}

void kx_draw_push_spot_state(kx_context *ctx, kx_draw_device &dev, const kx_color_params *params)
{
    // The page is about to be copied, so its blank paper has to hold real samples first.
    dev.stack.finish_paper(ctx);
    const kx_pixmap &page = *dev.stack.top().dest;
    const kx::Ref seps{ctx, kx_clone_separations_for_overprint(ctx, page.seps)};
    kx_colorspace *intent = kx_default_output_intent(ctx, dev.default_cs);
    const auto needs_no_conversion = [&](const kx_colorspace *space) { return !space || space == page.colorspace; };
    // Getting the same separations back means overprint needs no change to them. If no space
    // differs either, drawing goes straight to the page, and clearing the flag keeps current_state
    // from asking again and lets closing unwind to depth 0.
    if (seps.get() == page.seps && needs_no_conversion(dev.proof_cs) && needs_no_conversion(intent)) {
        dev.resolve_spots = false;
        return;
    }

    // The output intent wins over the proof space, and CMYK serves when neither is given, as for
    // an RGB page with spots.
    kx_colorspace *press = intent ? intent : dev.proof_cs ? dev.proof_cs : kx_device_cmyk(ctx);
    // Checked again because the press may have more components than the page, such as 4 instead of
    // 3.
    kx::check_paintable(ctx, press, seps.get());
    kx::NewState spots{ctx, dev.stack, kx::StateKind::spots};
    // The copy carries over what the page already shows within the scissor, so that new paint
    // overprints and blends with it.
    spots->dest = kx_clone_pixmap_area_with_different_seps(ctx, &page, &spots->scissor, press, seps.get(), params,
                                                           dev.default_cs);
    spots.keep();
}

bool kx::expect_state(kx_context *ctx, kx_draw_device &dev, StateKind kind, const char *warning)
{
    if (dev.stack.top().kind == kind)
        return true;
    // The state stays on the stack, and callers return without popping. A stray pop clip inside a
    // group is thus ignored, and the group still meets its own end.
    kx_warn(ctx, "%s", warning);
    return false;
}
