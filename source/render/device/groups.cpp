// Transparency groups (ISO 32000-1, 11.4). An isolated group starts out transparent. Any other starts as a copy of its
// backdrop, and notes in its group alpha how much of each pixel is its own. Both paint into the shape of their parent.

#include "graphics/pixel.h"
#include "graphics/pixmap/convert.h"
#include "render/device/color.h"
#include "render/device/knockout.h"
#include "render/device/slots.h"
#include "render/paint/blend.h"
#include "render/paint/composite.h"

namespace {

/// What was never cleared was never drawn on, and a transparent pixel leaves what lies below as it is. A row of blank
/// paper is written straight from the group, without being cleared and read back.
void composite_cleared_runs(kx_context *ctx, kx_draw_device &dev, int alpha)
{
    const kx_draw_state &group = dev.stack.top();
    kx_pixmap &below = *dev.stack.below().dest;
    const bool onto_paper = dev.stack.paper_below_top() && kx_can_composite_over_paper(below, *group.dest, alpha);
    // Only rows laid on blank paper from the top down leave a layer in the paper's block intact until it is read.
    if (dev.stack.layer_on_paper(*group.dest) && !(onto_paper && dev.stack.paper_below_top()->untouched()))
        dev.stack.move_layer_off_paper(ctx);
    const auto ready = [&](kx_irect row) {
        kx::ClearedRows *paper = onto_paper ? dev.stack.paper_below_top() : nullptr;
        if (paper && paper->claim_untouched(below, row))
            return true;
        dev.stack.prepare_below(row);
        return false;
    };
    const kx::ClearedRows *paper = dev.stack.paper_below_top();
    kx_composite_pixmap_runs(below, *group.dest, alpha, group.cleared.runs(), ready, paper ? paper->blank() : 0);
}

void composite_group(kx_context *ctx, kx_draw_device &dev)
{
    kx_draw_state &group = dev.stack.top();
    const kx_draw_state &below = dev.stack.below();
    const int mode = group.blendmode & KX_BLEND_MODEMASK;
    const bool isolated = group.blendmode & KX_BLEND_ISOLATED;
    const int alpha = kx::sample_from_unit(group.alpha);
    const bool plain = mode == KX_BLEND_NORMAL && isolated && !below.group_alpha;
    if (plain && group.cleared.active())
        return composite_cleared_runs(ctx, dev, alpha);

    dev.stack.move_layer_off_paper(ctx);
    dev.stack.prepare(group.scissor);
    dev.stack.prepare_below(group.scissor);
    if (plain)
        kx_composite_pixmap(*below.dest, *group.dest, alpha);
    else
        kx_blend_group_pixmap(ctx, *below.dest, *group.dest, alpha, mode, isolated, group.group_alpha);

    // Blending has multiplied an isolated group by its alpha already.
    if (below.group_alpha && isolated)
        kx_merge_pixmap_alpha(*below.group_alpha, *group.dest, 255);
    else if (below.group_alpha)
        kx_composite_pixmap(*below.group_alpha, *group.group_alpha, alpha);
}

/// Converts the group's layer into the colour space below where it has been drawn on: most of a group's layer is often
/// clear, and stays so in any space. Its pixels keep their size, in place, and the runs of it that have been cleared
/// stay as they are; otherwise into a new layer.
void convert_layer(kx_context *ctx, kx_draw_device &dev, kx_colorspace *model)
{
    kx_draw_state &group = dev.stack.top();
    const kx_pixmap &layer = *group.dest;
    const std::span<const kx::ColumnRun> runs = group.cleared.runs();
    const bool partly_cleared = group.cleared.active();
    const auto columns = [&](int y) {
        if (!partly_cleared)
            return std::pair{layer.x, layer.x + layer.w};
        const kx::ColumnRun run = runs[static_cast<size_t>(y - layer.y)];
        return std::pair{run.x0, run.x1};
    };
    if (kx::convert_drawn_pixels_in_place(ctx, *group.dest, model, dev.default_cs, columns))
        return;
    dev.stack.move_layer_off_paper(ctx);
    dev.stack.make_top_whole(ctx);
    kx::replace_ref(ctx, group.dest, kx::convert_drawn_pixels(ctx, *group.dest, model, dev.default_cs));
}

} // namespace

void kx_draw_begin_group(kx_context *ctx, kx_draw_device &dev, kx_rect area, kx_colorspace *colorspace, int isolated,
                         int knockout, int blendmode, float alpha)
{
    kx_colorspace *model =
        colorspace ? kx_draw_default_colorspace(ctx, colorspace, dev.default_cs) : dev.stack.top().dest->colorspace;
    kx::check_paintable(ctx, model, kx::current_state(ctx, dev).dest->seps);
    const kx_irect box = dev.visible_part(area);

    const kx::Element element{ctx, dev, box};
    kx::NewState group{ctx, dev.stack, kx::StateKind::group};
    const kx_pixmap &backdrop = *group->dest;
    group->scissor = box;
    group->alpha = alpha;
    group->blendmode =
        (blendmode & KX_BLEND_MODEMASK) | (isolated ? KX_BLEND_ISOLATED : 0) | (knockout ? KX_BLEND_KNOCKOUT : 0);
    if (isolated) {
        const bool laid_whole =
            (blendmode & KX_BLEND_MODEMASK) == KX_BLEND_NORMAL && !knockout && kx::sample_from_unit(alpha) == 255;
        dev.stack.give_cleared_layer(ctx, backdrop, box, model, laid_whole);
        group->group_alpha = nullptr;
    } else {
        dev.stack.prepare(box);
        group->dest = kx::new_layer_showing(ctx, backdrop, box, model, backdrop, dev.default_cs);
        group->group_alpha = kx::new_blank_coverage(ctx, box);
    }
    group.keep();
}

void kx_draw_end_group(kx_context *ctx, kx_draw_device &dev)
{
    if (!kx::expect_state(ctx, dev, kx::StateKind::group, "Unexpected end_group"))
        return;

    const auto close = kx::close_element_later(ctx, dev);
    kx_draw_state &group = dev.stack.top();
    const kx_draw_state &below = dev.stack.below();
    if (kx_is_empty_irect(group.scissor))
        return;

    if (kx_colorspace *model = below.dest->colorspace; model != group.dest->colorspace)
        convert_layer(ctx, dev, model);
    composite_group(ctx, dev);
}
