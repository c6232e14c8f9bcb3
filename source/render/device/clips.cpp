// The states of clips, and soft masks, which turn into clips once they have been drawn (ISO 32000-1, 11.5).

#include "graphics/pixel.h"
#include "render/device/color.h"
#include "render/device/slots.h"
#include "render/paint/composite.h"

namespace kx {
namespace {

/// Without a colour, the backdrop is black.
int backdrop_luminosity(kx_context *ctx, const kx_colorspace *space, const float *color, const kx_color_params *params)
{
    float gray = 0;
    if (color)
        kx_convert_color(ctx, params, nullptr, kx_device_gray(ctx), &gray, space, color);
    return sample_from_unit(gray);
}

/// Whether the elements of the group that owns the top state can be faded towards its backdrop.
bool can_fade_to_backdrop(const StateStack &stack)
{
    const kx_draw_state &owner = stack.owner();
    const kx_pixmap &backdrop = *stack.backdrop().dest;
    const kx_pixmap &group = *owner.dest;
    return (owner.blendmode & KX_BLEND_ISOLATED) ||
           (backdrop.colorspace == group.colorspace && backdrop.n == group.n && backdrop.alpha == group.alpha);
}

} // namespace

void push_scissor(kx_context *ctx, kx_draw_device &dev, kx_irect box)
{
    dev.stack.push(ctx, StateKind::clip).scissor = box;
}

void redirect_for_masking(kx_context *ctx, kx_draw_device &dev, kx_draw_state &clip, kx_irect box)
{
    dev.stack.prepare(box);
    const kx_pixmap &backdrop = *clip.dest;
    clip.scissor = box;
    clip.dest = new_layer_showing(ctx, backdrop, box, backdrop.colorspace, backdrop, dev.default_cs);
    // The coverages start as those of the group, so that what it painted before stays its own where the mask admits
    // the clip's paint.
    renew_coverages(ctx, clip);
    const kx_draw_state &below = dev.stack.below();
    for (const auto coverage : {&kx_draw_state::shape, &kx_draw_state::group_alpha}) {
        if (clip.*coverage)
            kx_copy_pixmap_rect(ctx, clip.*coverage, below.*coverage, box, nullptr);
    }
}

void push_masked_clip(kx_context *ctx, kx_draw_device &dev, kx_irect box, FunctionRef<void(kx_draw_state &)> paint_mask)
{
    if (kx_is_empty_irect(box))
        return push_scissor(ctx, dev, kx_empty_irect);

    NewState clip{ctx, dev.stack, StateKind::clip};
    clip->mask = new_blank_coverage(ctx, box);
    redirect_for_masking(ctx, dev, *clip, box);
    paint_mask(*clip);
    clip.keep();
}

} // namespace kx

void kx_draw_pop_clip(kx_context *ctx, kx_draw_device &dev)
{
    if (!kx::expect_state(ctx, dev, kx::StateKind::clip, "Unexpected pop clip"))
        return;

    const kx_draw_state &clip = dev.stack.top();
    const kx_draw_state &below = dev.stack.below();
    if (clip.fades_elements) {
        // Each element has already been knocked out with the mask as its opacity, into copies of what lies below.
        kx_copy_pixmap_rect(ctx, below.dest, clip.dest, clip.scissor, nullptr);
        if (clip.shape)
            kx_copy_pixmap_rect(ctx, below.shape, clip.shape, clip.scissor, nullptr);
        if (clip.group_alpha)
            kx_copy_pixmap_rect(ctx, below.group_alpha, clip.group_alpha, clip.scissor, nullptr);
    } else if (clip.mask) {
        kx_lerp_pixmap_through_mask(*below.dest, *clip.dest, *clip.mask);
        if (clip.shape)
            kx_lerp_pixmap_through_mask(*below.shape, *clip.shape, *clip.mask);
        if (clip.group_alpha)
            kx_lerp_pixmap_through_mask(*below.group_alpha, *clip.group_alpha, *clip.mask);
    }
    dev.stack.pop(ctx);
}

void kx_draw_begin_mask(kx_context *ctx, kx_draw_device &dev, kx_rect area, int luminosity, kx_colorspace *colorspace,
                        const float *backdrop, const kx_color_params *params)
{
    kx::current_state(ctx, dev, params);
    kx::NewState mask{ctx, dev.stack, kx::StateKind::mask};
    mask->scissor = dev.visible_part(area);
    mask->blendmode = KX_BLEND_NORMAL;
    mask->shape = mask->group_alpha = nullptr;
    if (luminosity) {
        const kx_colorspace *space = kx_draw_default_colorspace(ctx, colorspace, dev.default_cs);
        mask->dest = kx_new_pixmap_with_bbox(ctx, kx_device_gray(ctx), mask->scissor, nullptr, false);
        kx_clear_pixmap_with_value(ctx, mask->dest, kx::backdrop_luminosity(ctx, space, backdrop, params));
    } else {
        mask->dest = kx::new_blank_coverage(ctx, mask->scissor);
    }
    mask.keep();
}

void kx_draw_end_mask(kx_context *ctx, kx_draw_device &dev)
{
    if (!kx::expect_state(ctx, dev, kx::StateKind::mask, "Unexpected draw_end_mask"))
        return;

    kx::Defer pop_on_error{[&] { dev.stack.pop(ctx); }};
    kx_draw_state &state = dev.stack.top();
    kx_pixmap *coverage = kx_alpha_from_gray(ctx, state.dest);
    dev.stack.drop_pixmaps(ctx);
    // The mask was drawn on its own; what it clips belongs to the group below, and knocks out as that group does.
    state.kind = kx::StateKind::clip;
    state.mask = coverage;
    state.blendmode = dev.stack.below().blendmode;
    state.fades_elements = (state.blendmode & KX_BLEND_KNOCKOUT) && kx::can_fade_to_backdrop(dev.stack);
    kx::redirect_for_masking(ctx, dev, state, state.scissor);
    pop_on_error.dismiss();
}
