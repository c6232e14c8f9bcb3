/*
 * Gives an element of a knockout group a state of its own to be painted in, and merges that state
 * when the element ends. The new layer starts from the group's backdrop, or blank if the group is
 * isolated, and in the end replaces the group's pixels by the shape that was covered. Both
 * functions do nothing when the top state is not of the kind they act on.
 */
#include "render/device/knockout.h"

#include "render/paint/composite.h"

void kx_draw_knockout_begin(kx_context *ctx, kx_draw_device &dev, kx_irect bounds)
{
    if (!(dev.stack.top().blendmode & KX_BLEND_KNOCKOUT))
        return;

    // A copy, since the push below may move the states that a reference would point into.
    const kx_draw_state backdrop = dev.stack.backdrop();
    const bool isolated = dev.stack.owner().blendmode & KX_BLEND_ISOLATED;
    kx::NewState work{ctx, dev.stack, kx::StateKind::knockout};
    const kx_pixmap &group = *work->dest;
    const kx_irect box = kx_intersect_irect(work->scissor, bounds);
    dev.stack.prepare(box);

    work->scissor = box;
    work->blendmode = KX_BLEND_KNOCKOUT;
    work->dest = isolated ? kx::new_blank_layer(ctx, group, box, group.colorspace, group.alpha)
                          : kx::new_layer_showing(ctx, group, box, group.colorspace, *backdrop.dest, dev.default_cs);
    // Made even if the group keeps no shape, because the merge needs to know how far the element
    // covers.
    work->shape = kx::new_blank_coverage(ctx, box);
    if (work->group_alpha) {
        work->group_alpha = kx::new_blank_coverage(ctx, box);
        if (!isolated && backdrop.group_alpha)
            kx_copy_pixmap_rect(ctx, work->group_alpha, backdrop.group_alpha, box, dev.default_cs);
    }
    work.keep();
}

void kx_draw_knockout_end(kx_context *ctx, kx_draw_device &dev)
{
    const kx_draw_state &work = dev.stack.top();
    if (work.kind != kx::StateKind::knockout)
        return;

    // A soft mask is a further opacity: the element fades towards the group's backdrop before it knocks out.
    const kx_draw_state &backdrop = dev.stack.backdrop(1);
    const bool isolated = dev.stack.owner(1).blendmode & KX_BLEND_ISOLATED;
    for (const kx_draw_state &clip : dev.stack.clips_under_top()) {
        if (!clip.fades_elements)
            continue;
        kx_fade_pixmap_through_mask(*work.dest, isolated ? nullptr : backdrop.dest, *clip.mask);
        if (work.group_alpha)
            kx_fade_pixmap_through_mask(*work.group_alpha, isolated ? nullptr : backdrop.group_alpha, *clip.mask);
    }

    const kx_draw_state &group = dev.stack.below();
    kx_knockout_pixmap(*group.dest, *work.dest, *work.shape);
    // Both states have a group alpha or neither has, as the beginning replaces it only where one
    // was inherited.
    if (group.group_alpha)
        kx_knockout_pixmap(*group.group_alpha, *work.group_alpha, *work.shape);
    if (group.shape)
        kx_composite_pixmap(*group.shape, *work.shape, 255);
    dev.stack.pop(ctx);
}
