/*
 * Works out where each character of a text object is drawn and keeps the text matrix `tm` and the
 * line matrix `tlm` up to date. Placing a character stores its advance in the state but leaves
 * `tm` alone. pdf_tos_move_after_char applies that advance, so it has to come after the placing
 * and before the next character.
 */
#include "pdf/content/interpret/text_state.h"

#include "pdf/content/font/font_desc.h"
#include "support/utf8.h"

#include <cmath>
#include <utility>

using pdf::per_mille;

namespace {

/// With a margin, because cached glyphs are drawn at rounded positions.
kx_rect bound_char(kx_context *ctx, kx_font *font, int gid, kx_matrix trm)
{
    // An empty box is returned as it is, so that the margin gives no area to a glyph that draws
    // nothing.
    const kx_rect box = kx_bound_glyph(ctx, font, gid, trm);
    return kx_is_empty_rect(box) ? box : kx_expand_rect(box, 1);
}

/// kx_pre_translate in place, without a call for every character.
void move(kx_matrix &m, float tx, float ty)
{
    m.e = tx * m.a + ty * m.c + m.e;
    m.f = tx * m.b + ty * m.d + m.f;
}

} // namespace

kx_text *pdf_tos_get_text(kx_context *, pdf_text_object_state *tos)
{
    return std::exchange(tos->text, nullptr);
}

void pdf_tos_reset(kx_context *ctx, pdf_text_object_state *tos, int render)
{
    // The matrices are left alone, so a new text can begin in the middle of a line.
    tos->text = kx_new_text(ctx);
    tos->text_mode = render;
}

int pdf_tos_place_char(kx_context *ctx, pdf_text_object_state *tos, const pdf_text_state *text, pdf_font_desc *fontdesc,
                       int cid, kx_matrix *trm)
{
    kx_point origin{0, text->rise};
    if (fontdesc->wmode == 0) {
        const pdf_hmtx metrics = pdf_lookup_hmtx(ctx, fontdesc, cid);
        // Character spacing is scaled along with the width: 500 at size 12 with spacing 1 and
        // scale 0.5 gives (6 + 1) * 0.5 = 3.5.
        tos->char_tx = (metrics.w * per_mille * text->size + text->char_space) * text->scale;
        tos->char_ty = 0;
    } else {
        const pdf_vmtx metrics = pdf_lookup_vmtx(ctx, fontdesc, cid);
        origin.x -= metrics.x * std::fabs(text->size) * per_mille;
        origin.y -= metrics.y * text->size * per_mille;
        tos->char_tx = 0;
        // The horizontal scale has no part in a vertical advance.
        tos->char_ty = metrics.w * per_mille * text->size + text->char_space;
    }

    const kx_matrix &tm = tos->tm;
    const float width = text->size * text->scale;
    // Moves a copy, since `tm` must stay at the character's origin until the advance is applied.
    kx_matrix placed = tm;
    move(placed, origin.x, origin.y);
    *trm = {width * tm.a, width * tm.b, text->size * tm.c, text->size * tm.d, placed.e, placed.f};

    tos->cid = cid;
    tos->gid = pdf_font_cid_to_gid(ctx, fontdesc, cid);
    tos->fontdesc = fontdesc;
    return tos->gid;
}

int pdf_tos_make_trm(kx_context *ctx, pdf_text_object_state *tos, const pdf_text_state *text, pdf_font_desc *fontdesc,
                     int cid, kx_matrix *trm)
{
    const int gid = pdf_tos_place_char(ctx, tos, text, fontdesc, cid, trm);
    tos->char_bbox = bound_char(ctx, fontdesc->font, gid, *trm);
    return gid;
}

void pdf_tos_move_after_char(kx_context *, pdf_text_object_state *tos)
{
    move(tos->tm, tos->char_tx, tos->char_ty);
}

void pdf_tos_move_by_space(pdf_text_object_state *tos, const pdf_text_state *text, float distance)
{
    if (text->font->wmode == 0)
        move(tos->tm, distance * text->scale, 0);
    else
        move(tos->tm, 0, distance);
}

void pdf_tos_translate(pdf_text_object_state *tos, float tx, float ty)
{
    // Starts from the line matrix, not from `tm`, so the advances of text already shown on the
    // line do not count.
    move(tos->tlm, tx, ty);
    tos->tm = tos->tlm;
}

void pdf_tos_set_matrix(pdf_text_object_state *tos, float a, float b, float c, float d, float e, float f)
{
    tos->tm = tos->tlm = {a, b, c, d, e, f};
}

void pdf_tos_newline(pdf_text_object_state *tos, float leading)
{
    pdf_tos_translate(tos, 0, -leading);
}

kx_rect pdf::text_bbox(kx_context *ctx, const kx_text &text)
{
    kx_rect box = kx_empty_rect;
    for_each_glyph(text, [&](const kx_text_span &span, const kx_text_item &item, kx_matrix trm) {
        // An item with a negative glyph number has nothing to measure.
        if (item.gid >= 0)
            box = kx_union_rect(box, bound_char(ctx, span.font, item.gid, trm));
    });
    return box;
}
