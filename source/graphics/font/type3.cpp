// Type 3 fonts. Each glyph's procedure is run once into a display list, which is replayed from then on.
//
// A glyph may show text in a Type 3 font, even in its own. A list that held such a font could never be freed, and
// replaying it might never end. So a list is kept only if every font in it has been recorded completely, and not too
// many lie below each other. Any other glyph is marked as uncacheable, which leaves it to its procedure.
#include "graphics/font/type3.h"

#include "graphics/refs.h"
#include "kelvo/device.h"
#include "kelvo/display_list.h"
#include "kelvo/draw.h"
#include "kelvo/glyph.h"
#include "runtime/error.h"
#include "runtime/memory.h"

#include <algorithm>

namespace {

// A font that is still being recorded counts as this deep, so a list that shows it ends up one
// over the limit.
constexpr int max_fonts_below = 10;

bool is_type3_glyph(const kx_font *font, int gid)
{
    return font->type3 && gid >= 0 && gid < kx::type3_glyph_count;
}

kx_buffer *procedure_of(const kx_font *font, int gid)
{
    // Null for other fonts, for ids out of range and once the document's data has been released.
    return is_type3_glyph(font, gid) ? font->type3->procedures[gid] : nullptr;
}

kx_display_list *list_of(const kx_font *font, int gid)
{
    return is_type3_glyph(font, gid) ? font->type3->lists[gid] : nullptr;
}

/// Takes over a new device, lets `draw` use it, and closes it. Devices belong to a later layer, which kx::Ref does not
/// know.
void draw_on(kx_context *ctx, kx_device *device, auto draw)
{
    // Set up first, so that the device is dropped even if drawing or closing throws.
    const kx::Defer drop{[&] { kx_drop_device(ctx, device); }};
    draw(device);
    kx_close_device(ctx, device);
}

struct Recording {
    kx_type3_glyph_flags flags;
    kx_rect declared_box;
    int fonts_below;
};

Recording record(kx_context *ctx, kx::Type3Glyphs &glyphs, int gid, kx_display_list *list, int nesting)
{
    // Tells note_font_shown() that the font is incomplete, in case the glyph shows text in its own
    // font.
    const kx::ScopedValue recording{glyphs.recording, true};
    // Each recording counts from zero. If it runs inside another one, the outer count comes back
    // at the end of the scope.
    const kx::ScopedValue fonts_below{ctx->type3_fonts_below, 0};
    Recording result{};
    draw_on(ctx, kx_new_list_device(ctx, list), [&](kx_device *device) {
        device->flags = kx::all_unset_flags;
        // The list is recorded under the identity, in the glyph's own space. The font's matrix is
        // applied when the list is replayed.
        glyphs.run(ctx, glyphs.document, glyphs.resources, glyphs.procedures[gid], device, kx_identity, nullptr,
                   nesting, nullptr);
        // Read here because the device is gone once draw_on() returns, and the count once this
        // function does.
        result = {static_cast<kx_type3_glyph_flags>(device->flags), device->glyph_bbox, ctx->type3_fonts_below};
    });
    return result;
}

kx_rect measure(kx_context *ctx, kx_font &font, kx_display_list *list, const Recording &recording)
{
    if (kx_display_list_is_empty(ctx, list)) {
        // An empty box would stand for that of the whole font.
        constexpr float speck = 0.00001f;
        return {font.bbox.x0, font.bbox.y0, font.bbox.x0 + speck, font.bbox.y0 + speck};
    }

    const bool font_has_box = !(font.flags & KX_FONT_INVALID_BBOX);
    if ((recording.flags & KX_DEVFLAG_GLYPH_BBOX_SET) && font_has_box &&
        kx_contains_rect(font.bbox, recording.declared_box))
        return kx_transform_rect(recording.declared_box, font.type3->matrix);

    // With no usable declaration, the list is replayed into a device that gathers the box.
    kx_rect box = kx_empty_rect;
    draw_on(ctx, kx_new_bbox_device(ctx, &box), [&](kx_device *device) {
        kx_run_display_list(ctx, list, device, font.type3->matrix, kx_infinite_rect, nullptr);
    });
    // A font without a valid box has it widened by each glyph that is measured this way.
    if (!font_has_box)
        font.bbox = kx_union_rect(font.bbox, box);
    return box;
}

kx_type3_glyph_flags painting_of(const kx_font *font, int gid)
{
    // The caller must have checked gid, as list_of() and procedure_of() do.
    return font->type3->flags[gid] & (KX_DEVFLAG_MASKED | KX_DEVFLAG_COLORED);
}

void warn_if_unclear(kx_context *ctx, kx_type3_glyph_flags painting)
{
    if (painting == (KX_DEVFLAG_MASKED | KX_DEVFLAG_COLORED))
        kx_warn(ctx, "type3 glyph claims to be both masked and colored");
    else if (painting == 0)
        kx_warn(ctx, "type3 glyph doesn't specify masked or colored");
}

void release_document_data(kx_context *ctx, kx::Type3Glyphs &glyphs)
{
    // Pointers are nulled as they are released, so decoupling a font and later dropping its glyphs
    // does not release them twice.
    if (void *resources = std::exchange(glyphs.resources, nullptr); resources && glyphs.drop_resources)
        glyphs.drop_resources(ctx, glyphs.document, resources);
    for (kx_buffer *&procedure : glyphs.procedures)
        kx_drop_buffer(ctx, std::exchange(procedure, nullptr));
}

} // namespace

void kx::drop_type3_glyphs(kx_context *ctx, Type3Glyphs *glyphs)
{
    if (!glyphs)
        return;
    release_document_data(ctx, *glyphs);
    for (kx_display_list *list : glyphs->lists)
        kx_drop_display_list(ctx, list);
    destroy(ctx, glyphs);
}

void kx::note_font_shown(kx_context *ctx, const kx_font *font)
{
    if (!font || !font->type3)
        return;
    // A font with 2 levels below it makes this list 3 deep. A font being recorded gives 10 + 1 =
    // 11, which is over the limit and makes the glyph uncacheable.
    const int below = font->type3->recording ? max_fonts_below : font->type3->fonts_below;
    ctx->type3_fonts_below = std::max(ctx->type3_fonts_below, below + 1);
}

void kx_decouple_type3_font(kx_context *ctx, kx_font *font, void *document)
{
    if (!font || !document || !font->type3 || !font->type3->document)
        return;
    if (font->type3->document != document)
        kx_throw(ctx, KX_ERROR_GENERIC, "can't decouple type3 font from a different doc");
    font->type3->document = nullptr;
    // From here on the font has no procedures to run, but lists already recorded can still be
    // replayed.
    release_document_data(ctx, *font->type3);
}

void kx_prepare_t3_glyph(kx_context *ctx, kx_font *font, int gid, int nesting)
{
    if (!procedure_of(font, gid))
        return;
    kx::Type3Glyphs &glyphs = *font->type3;
    kx_display_list *list = kx_new_display_list(ctx, font->bbox);
    // Captures list by reference: after the swap at the end it drops the glyph's former list, and
    // on an early return or a throw the new one.
    const kx::Defer drop{[&] { kx_drop_display_list(ctx, list); }};

    const Recording recording = record(ctx, glyphs, gid, list, nesting);
    // Box and flags are kept even if the list is not, since kx_glyph_cacheable() and direct
    // rendering read the flags. The list must be complete before it is measured.
    font->glyph_boxes[gid].set(measure(ctx, *font, list, recording));
    glyphs.flags[gid] = recording.flags;
    if (recording.fonts_below > max_fonts_below) {
        glyphs.flags[gid] |= KX_DEVFLAG_UNCACHEABLE;
        return;
    }
    // A font is as deep as its deepest recorded glyph. Uncacheable glyphs do not count, as their
    // lists are not kept.
    glyphs.fonts_below = std::max(glyphs.fonts_below, recording.fonts_below);
    std::swap(glyphs.lists[gid], list);
}

int kx_glyph_cacheable(kx_context *, kx_font *font, int gid)
{
    // Glyphs of other fonts, and ids out of range, count as cacheable.
    return !is_type3_glyph(font, gid) || !(font->type3->flags[gid] & KX_DEVFLAG_UNCACHEABLE);
}

void kx_run_t3_glyph(kx_context *ctx, kx_font *font, int gid, kx_matrix trm, kx_device *device)
{
    if (kx_display_list *list = list_of(font, gid)) {
        // Replaying a list may show further Type 3 glyphs and come back here, so the depth is
        // guarded.
        const kx::DepthGuard guard{ctx, "type3 glyphs"};
        kx_run_display_list(ctx, list, device, kx_concat(font->type3->matrix, trm), kx_infinite_rect, nullptr);
    }
}

void kx_render_t3_glyph_direct(kx_context *ctx, kx_device *device, kx_font *font, int gid, kx_matrix trm, void *gstate,
                               int nesting, kx_default_colorspaces *default_cs)
{
    // Runs the procedure afresh with the caller's gstate instead of replaying a list, and draws
    // nothing once the font is decoupled.
    kx_buffer *procedure = procedure_of(font, gid);
    if (!procedure)
        return;
    const kx::Type3Glyphs &glyphs = *font->type3;
    warn_if_unclear(ctx, painting_of(font, gid));
    glyphs.run(ctx, glyphs.document, glyphs.resources, procedure, device, kx_concat(glyphs.matrix, trm), gstate,
               nesting, default_cs);
}

kx_pixmap *kx_render_type3_glyph_pixmap(kx_context *ctx, kx_font *font, int gid, kx_matrix trm, kx_colorspace *model,
                                        kx_irect scissor)
{
    if (!list_of(font, gid))
        return nullptr;
    warn_if_unclear(ctx, painting_of(font, gid));
    // Only a glyph that is colored and not also masked keeps the color space. Masked, unclear and
    // contradictory ones are drawn without a model, as a mask.
    if (painting_of(font, gid) != KX_DEVFLAG_COLORED)
        model = nullptr;
    else if (!model)
        kx_warn(ctx, "colored type3 glyph wanted in masked context");

    // The margin of one pixel is added before cutting to the scissor, so the pixmap does not reach
    // beyond the scissor.
    const kx_irect bounds = kx_irect_from_rect(kx_expand_rect(kx_bound_glyph(ctx, font, gid, trm), 1));
    kx::Ref pixmap{ctx, kx_new_pixmap_with_bbox(ctx, model, kx_intersect_irect(bounds, scissor), nullptr, true)};
    kx_clear_pixmap(ctx, pixmap.get());
    // The device gets the identity because kx_run_t3_glyph() already applies trm.
    draw_on(ctx, kx_new_draw_device_type3(ctx, kx_identity, pixmap.get()),
            [&](kx_device *device) { kx_run_t3_glyph(ctx, font, gid, trm, device); });
    return pixmap.release();
}

kx_glyph *kx_render_type3_glyph(kx_context *ctx, kx_font *font, int gid, kx_matrix trm, kx_colorspace *model,
                                kx_irect scissor)
{
    return kx_new_glyph_from_pixmap(ctx, kx_render_type3_glyph_pixmap(ctx, font, gid, trm, model, scissor));
}
