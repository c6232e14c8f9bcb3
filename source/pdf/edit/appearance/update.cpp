#include "pdf/edit/appearance/update.h"

#include "kelvo/pdf/stream.h"
#include "kelvo/pdf/xobject.h"
#include "pdf/edit/annot/kinds.h"
#include "pdf/edit/appearance/generators.h"
#include "runtime/error.h"

namespace {

void use_appearance(kx_context *ctx, pdf_annot *annot, pdf_obj *stream)
{
    if (stream == annot->ap)
        return;
    kx::replace_ref(ctx, annot->ap, pdf_keep_obj(ctx, stream));
    annot->has_new_ap = true;
}

/// Takes the normal appearance, or the one of its states that AS names (ISO 32000-1, 12.5.5).
void select_appearance(kx_context *ctx, pdf_annot *annot)
{
    pdf_obj *normal = pdf::get(ctx, annot->obj, PDF_NAME(AP), PDF_NAME(N));
    if (!pdf_is_stream(ctx, normal))
        normal = pdf_dict_get(ctx, normal, pdf::resolve(ctx, pdf_dict_get(ctx, annot->obj, PDF_NAME(AS))));
    use_appearance(ctx, annot, pdf_is_stream(ctx, normal) ? normal : nullptr);
}

bool is_button(kx_context *ctx, pdf_annot *annot)
{
    return pdf_annot_type(ctx, annot) == PDF_ANNOT_WIDGET &&
           pdf_name_eq(ctx, pdf_dict_get_inheritable(ctx, annot->obj, PDF_NAME(FT)), PDF_NAME(Btn));
}

void pdf_synthesize_annot_appearance(pdf::Appearance &out)
{
    switch (pdf_annot_type(out.ctx, out.annot)) {
    case PDF_ANNOT_TEXT:
    case PDF_ANNOT_FILE_ATTACHMENT:
    case PDF_ANNOT_SOUND:
        return draw_icon(out);
    case PDF_ANNOT_FREE_TEXT:
        return draw_free_text(out);
    case PDF_ANNOT_LINE:
        return draw_line(out);
    case PDF_ANNOT_SQUARE:
        return draw_square(out);
    case PDF_ANNOT_CIRCLE:
        return draw_circle(out);
    case PDF_ANNOT_POLYGON:
        return draw_polygon(out);
    case PDF_ANNOT_POLY_LINE:
        return draw_polyline(out);
    case PDF_ANNOT_HIGHLIGHT:
        return draw_highlight(out);
    case PDF_ANNOT_UNDERLINE:
        return draw_underline(out);
    case PDF_ANNOT_SQUIGGLY:
        return draw_squiggly(out);
    case PDF_ANNOT_STRIKE_OUT:
        return draw_strike_out(out);
    case PDF_ANNOT_STAMP:
        return draw_stamp(out);
    case PDF_ANNOT_CARET:
        return draw_caret(out);
    case PDF_ANNOT_INK:
        return draw_ink(out);
    case PDF_ANNOT_WIDGET:
        return draw_widget(out);
    default:
        kx_throw(out.ctx, KX_ERROR_GENERIC, "cannot create appearance stream");
    }
}

/// Overwrites the stream in use, or else makes a new one the normal appearance.
void regenerate_appearance(kx_context *ctx, pdf_annot *annot)
{
    pdf::Appearance made{ctx, annot};
    pdf_synthesize_annot_appearance(made);
    pdf_dict_put_rect(ctx, annot->obj, PDF_NAME(Rect), made.rect);

    pdf_document *doc = annot->page->doc;
    const kx_rect bbox = made.bbox.value_or(made.rect);
    if (annot->ap) {
        pdf_update_xobject(ctx, doc, annot->ap, bbox, made.matrix, made.resources.get(), made.contents.get());
        annot->has_new_ap = true;
        return;
    }
    const pdf::Obj form{ctx, pdf_new_xobject(ctx, doc, bbox, made.matrix, made.resources.get(), made.contents.get())};
    pdf_dict_put(ctx, pdf::ensure_dict(ctx, annot->obj, PDF_NAME(AP)), PDF_NAME(N), form.get());
    use_appearance(ctx, annot, form.get());
}

void pdf_refresh_annot_appearance(kx_context *ctx, pdf_annot *annot)
{
    if (pdf::is_link_or_popup(ctx, annot->obj))
        return;

    select_appearance(ctx, annot);
    if (annot->ap && !annot->changed)
        return;

    annot->changed = false;
    if (is_button(ctx, annot))
        return;

    kx::contain_damage(
        ctx, [&] { regenerate_appearance(ctx, annot); }, "cannot create appearance stream");
}

} // namespace

void pdf_prepare_annot_appearance(kx_context *ctx, pdf_annot *annot)
{
    const auto dict = kx::share(ctx, pdf::resolve(ctx, annot->obj));
    const bool was_dirty = pdf_obj_is_dirty(ctx, dict.get());
    if (was_dirty) {
        pdf_clean_obj(ctx, dict.get());
        annot->changed = true;
    }

    // When data is missing the page will be loaded again, and must then still know about the change.
    kx::Defer stay_dirty{[&] {
        if (was_dirty)
            pdf_dirty_obj(ctx, dict.get());
    }};
    pdf_refresh_annot_appearance(ctx, annot);
    stay_dirty.dismiss();

    // A format script may have switched the state meanwhile.
    if (pdf_is_dict(ctx, pdf_dict_get(ctx, annot->obj, PDF_NAME(AP))))
        select_appearance(ctx, annot);
}
