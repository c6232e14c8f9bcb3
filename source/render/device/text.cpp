// Painting text and clipping to it: from rendered glyphs where they can be had, and otherwise from outlines.

#include "document/devices/device.h"
#include "render/device/knockout.h"
#include "render/device/paths.h"
#include "render/device/slots.h"
#include "render/glyph/cache.h"
#include "render/glyph/glyph.h"
#include "runtime/error.h"

#include <cmath>

namespace kx {
namespace {

/// What a text is painted into, and with.
struct TextPainter {
    // A clip sends coloured glyphs down the same path as plain ones, with its mask as the
    // destination, and differs from painting also in that it readies no layers and words its
    // warnings differently.
    enum class Purpose { paint, clip };

    kx_context *ctx;
    kx_draw_device &dev;
    // Only borrowed, so no state may be pushed while the painter is in use: a push can move the
    // states. It is either a state on the stack or, for a clip, a local copy.
    const kx_draw_state &target;
    kx_colorspace *model; ///< In which coloured glyphs are rendered.
    const ResolvedColor &color;
    const kx_stroke_state *stroke; ///< Null to fill.
    // From the space of the text to pixels, as dev.to_pixels has already been applied.
    kx_matrix ctm;
    Purpose purpose;

    // Filled spans go through fill_span in runs. Stroked glyphs are rendered one at a time,
    // because the stroke and its matrix are needed for each.
    void draw(const kx_text &text) const;
    void fill_span(const kx_text_span &span) const;
    void draw_item(kx_font *font, int gid, kx_matrix trm) const;
    void paint_rendered(kx_font *font, int gid, kx_matrix trm, const kx_glyph *glyph, kx_matrix placed) const;
    void kx_draw_glyph(const kx_glyph &glyph, int x, int y) const;
    void draw_colored_glyph(const kx_pixmap &glyph, int x, int y) const;
    void draw_outline(kx_font *font, int gid, kx_matrix trm) const;

    /// Whether marks must make their boxes ready first. A clip paints only its own mask, which its box is ready for.
    bool prepares() const { return purpose == Purpose::paint && dev.stack.clears_layers(); }
    // The box may reach beyond the destination, since it is cut to the scissor here, and the
    // scissor lies within every pixmap of the state. It has to be called before the marks are
    // painted, or they would land on pixels that are not cleared yet.
    void prepare(kx_irect box) const
    {
        if (prepares())
            dev.stack.prepare(kx_intersect_irect(box, target.scissor));
    }
};

void TextPainter::draw(const kx_text &text) const
{
    for (const kx_text_span *span = text.head; span; span = span->next) {
        if (!stroke) {
            fill_span(*span);
            continue;
        }
        const kx_matrix &trm = span->trm;
        kx::AbortCheck abort_check{static_cast<int>(kx::glyph_run_limit)};
        for (const kx_text_item &item : std::span{span->items, static_cast<size_t>(span->len)}) {
            abort_check.step(ctx);
            // An item with a negative gid has nothing to draw; fill_span skips such items too.
            if (item.gid >= 0)
                draw_item(span->font, item.gid, {trm.a, trm.b, trm.c, trm.d, item.x, item.y});
        }
    }
}

/// Fills the glyphs of a span in order, finding them in the glyph cache a run at a time.
void TextPainter::fill_span(const kx_text_span &span) const
{
    // run[i] and items[i] describe the same glyph. The request holds only the glyph's matrix in
    // pixels, while the outline fallback needs the matrix before ctm, which is rebuilt from the
    // item.
    const kx_matrix &trm = span.trm;
    const int aa = kx_rasterizer_text_bits(*dev.rast);
    std::array<GlyphRequest, glyph_run_limit> run;
    std::array<const kx_text_item *, glyph_run_limit> items;
    const auto item_trm = [&](const kx_text_item &item) {
        return kx_matrix{trm.a, trm.b, trm.c, trm.d, item.x, item.y};
    };

    const auto paint_run = [&](size_t count) {
        kx::stop_if_aborted(ctx); // A span may hold millions of glyphs.
        kx_render_glyphs(ctx, span.font, std::span{run}.first(count), model, target.scissor, aa);
        for (size_t i = 0; i < count; ++i) {
            paint_rendered(span.font, items[i]->gid, item_trm(*items[i]), run[i].glyph.get(), run[i].trm);
            // The reference is given up as soon as the glyph is painted, so no glyph of one run is
            // still held when the next fills the same slots.
            run[i].glyph.reset();
        }
    };
    size_t count = 0;
    // The count rises only for items that are drawn, so the requests stay contiguous. A span of
    // two and a half runs is painted as two full runs inside the loop and the remaining half after
    // it.
    for (const kx_text_item &item : std::span{span.items, static_cast<size_t>(span.len)}) {
        if (item.gid < 0)
            continue;
        items[count] = &item;
        run[count].gid = item.gid;
        run[count].trm = kx_concat(item_trm(item), ctm);
        if (++count == run.size()) {
            paint_run(count);
            count = 0;
        }
    }
    // Zero is left when the last run came out exactly full or when no item had a glyph.
    if (count > 0)
        paint_run(count);
}

void TextPainter::draw_item(kx_font *font, int gid, kx_matrix trm) const
{
    // The glyph stroker draws a hairline as thin as asked, or not at all below its 1/64 pixel step; the outline
    // path widens it as it does for any stroked path.
    if (stroke && visible_line_width(*dev.rast, stroke->line_width, kx_matrix_expansion(ctm)) != stroke->line_width)
        return draw_outline(font, gid, trm);

    const int aa = kx_rasterizer_text_bits(*dev.rast);
    // Two matrices go on from here: this one places the rendered glyph in pixels, and trm stays
    // free of ctm for the outline.
    kx_matrix placed = kx_concat(trm, ctm);
    const Ref glyph{ctx, stroke ? kx_render_stroked_glyph(ctx, font, gid, placed, ctm, *stroke, target.scissor, aa)
                                : kx_render_glyph(ctx, font, gid, placed, model, target.scissor, aa)};
    paint_rendered(font, gid, trm, glyph.get(), placed);
}

/// Paints a glyph rendered under `placed`, or its outline under `trm` when it could not be rendered.
void TextPainter::paint_rendered(kx_font *font, int gid, kx_matrix trm, const kx_glyph *glyph, kx_matrix placed) const
{
    // The outline is built under trm, not under placed, because trace_path applies ctm itself;
    // with placed, ctm would count twice.
    if (!glyph)
        return draw_outline(font, gid, trm);

    // Rounds down rather than towards zero, so that glyphs left of or above the origin are not
    // shifted by a pixel: 10.75 gives 10 and -0.25 gives -1. Positions beyond the range of int
    // stick at its limits.
    const int x = saturate<int>(std::floor(placed.e));
    const int y = saturate<int>(std::floor(placed.f));
    // More than one component means that the glyph brings its own colours; one component, or no
    // pixmap at all, means that it is coverage to be filled with the current colour.
    if (purpose == Purpose::paint && glyph->pixmap && glyph->pixmap->n > 1)
        draw_colored_glyph(*glyph->pixmap, x, y);
    else
        kx_draw_glyph(*glyph, x, y);
}

// Paints the same coverage up to three times, so that the destination, shape and group alpha agree
// on where the mark is.
void TextPainter::kx_draw_glyph(const kx_glyph &glyph, int x, int y) const
{
    if (prepares()) {
        // The glyph's box is relative to its origin: with x = 100, glyph.x = -2 and a width of 12,
        // it runs from 98 to 110. The sums saturate because x may already be at the limit of int,
        // where a plain sum would overflow.
        const int left = saturating_add(x, glyph.x);
        const int top = saturating_add(y, glyph.y);
        prepare({left, top, saturating_add(left, glyph.w), saturating_add(top, glyph.h)});
    }
    kx_paint_glyph(*target.dest, target.scissor, glyph, x, y, color.bytes.data(), color.overprint);
    // Shape records where something was painted, however faint, so it ignores the colour's alpha;
    // group alpha below is weighed by it.
    if (target.shape)
        kx_paint_glyph(*target.shape, target.scissor, glyph, x, y, &full_coverage);
    if (target.group_alpha)
        kx_paint_glyph(*target.group_alpha, target.scissor, glyph, x, y, &color.alpha);
}

// The glyph is painted as an image in its own colours. Of the text's colour, only the alpha and
// the overprint are used.
void TextPainter::draw_colored_glyph(const kx_pixmap &glyph, int x, int y) const
{
    const kx_matrix placement = placement_of(glyph, x, y);
    // Two pixels are added on each side, so bounds from 10 to 20 make 8 to 22 ready, which leaves
    // room for an image that touches pixels just outside its exact bounds.
    prepare(kx_irect_from_rect(kx_expand_rect(image_bounds(placement), 2)));
    kx_affine_paint_image(image_target(target, color.overprint), glyph, dev.place_image(placement), color.alpha);
}

// Traces the outline into the device's rasterizer and then paints what was traced, so nothing else
// may use the rasterizer between the two steps.
void TextPainter::draw_outline(kx_font *font, int gid, kx_matrix trm) const
{
    // The warnings below belong to a missing outline only. An outline that falls outside the
    // scissor, or is empty like that of a space, is passed over silently. Either way the text goes
    // on with its next glyph.
    if (const Ref outline{ctx, kx_glyph_outline_path(ctx, font, gid, trm)}) {
        if (const kx_irect box = trace_path(ctx, *dev.rast, outline.get(), stroke, ctm, target.scissor);
            !kx_is_empty_irect(box)) {
            // The box is known only once the path has been traced, and must be ready before
            // anything is painted.
            prepare(box);
            paint_traced(ctx, *dev.rast, false, target, color);
        }
    } else if (purpose == Purpose::paint) {
        kx_warn(ctx, "cannot render glyph");
    } else {
        kx_warn(ctx, stroke ? "cannot render glyph for stroked clipping" : "cannot render glyph for clipping");
    }
}

void draw_text(kx_context *ctx, kx_draw_device &dev, const kx_text &text, const kx_stroke_state *stroke, kx_matrix ctm,
               const SourceColor &color)
{
    // Used only until the element below is made. After that the painter takes its state from the
    // element, as a push may have moved this one or put another on top.
    const kx_draw_state &state = current_state(ctx, dev, color.params);
    const ResolvedColor resolved = kx_draw_resolve_color(ctx, *state.dest, color, dev.default_cs);
    // Leaves before an element is set up for text that cannot show.
    if (kx_is_empty_irect(state.scissor))
        return;

    const Element element{ctx, dev};
    const TextPainter painter{.ctx = ctx,
                              .dev = dev,
                              .target = element.state(),
                              .model = element.state().dest->colorspace,
                              .color = resolved,
                              .stroke = stroke,
                              .ctm = dev.to_pixels(ctm),
                              .purpose = TextPainter::Purpose::paint};
    painter.draw(text);
}

// Pushes a clip whose mask covers the bounds of the text within the visible part of the scissor,
// then paints the glyphs into that mask at full coverage.
void clip_to_text(kx_context *ctx, kx_draw_device &dev, const kx_text &text, const kx_stroke_state *stroke,
                  kx_matrix ctm, kx_rect scissor)
{
    current_state(ctx, dev);
    const kx_irect bounds = kx_irect_from_rect(kx_bound_text(ctx, &text, stroke, dev.to_pixels(ctm)));
    const kx_irect box = kx_intersect_irect(bounds, dev.visible_part(scissor));

    push_masked_clip(ctx, dev, box, [&](const kx_draw_state &clip) {
        static constexpr ResolvedColor opaque{.bytes = {full_coverage}, .alpha = full_coverage};
        // Only the mask: the clip itself paints nothing, so it adds nothing to the shape or group alpha.
        kx_draw_state onto_mask = clip;
        // Changes a copy, because the clip's own destinations must stay in place for what is later
        // drawn through it.
        onto_mask.dest = clip.mask;
        onto_mask.shape = onto_mask.group_alpha = nullptr;
        // The model still comes from the clip's real destination, as the mask that now stands in
        // for it holds coverage and not colours.
        const TextPainter painter{.ctx = ctx,
                                  .dev = dev,
                                  .target = onto_mask,
                                  .model = clip.dest->colorspace,
                                  .color = opaque,
                                  .stroke = stroke,
                                  .ctm = dev.to_pixels(ctm),
                                  .purpose = TextPainter::Purpose::clip};
        painter.draw(text);
    });
}

} // namespace
} // namespace kx

void kx_draw_fill_text(kx_context *ctx, kx_draw_device &dev, const kx_text *text, kx_matrix ctm,
                       kx_colorspace *colorspace, const float *color, float alpha, const kx_color_params *params)
{
    kx::draw_text(ctx, dev, *text, nullptr, ctm, {colorspace, color, alpha, params});
}

void kx_draw_stroke_text(kx_context *ctx, kx_draw_device &dev, const kx_text *text, const kx_stroke_state *stroke,
                         kx_matrix ctm, kx_colorspace *colorspace, const float *color, float alpha,
                         const kx_color_params *params)
{
    kx::draw_text(ctx, dev, *text, stroke, ctm, {colorspace, color, alpha, params});
}

// The state pushed here stays on the stack after the return, until the call that closes the clip
// pops it.
void kx_draw_clip_text(kx_context *ctx, kx_draw_device &dev, const kx_text *text, kx_matrix ctm, kx_rect scissor)
{
    kx::clip_to_text(ctx, dev, *text, nullptr, ctm, scissor);
}

void kx_draw_clip_stroke_text(kx_context *ctx, kx_draw_device &dev, const kx_text *text, const kx_stroke_state *stroke,
                              kx_matrix ctm, kx_rect scissor)
{
    kx::clip_to_text(ctx, dev, *text, stroke, ctm, scissor);
}
