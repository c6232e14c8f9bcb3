// A page's list of annotations, and where each lies on the page.
#include "kelvo/pdf/run.h"
#include "kelvo/pdf/xobject.h"
#include "pdf/edit/annot/kinds.h"
#include "pdf/edit/appearance/update.h"
#include "pdf/file/later_layers.h"
#include "pdf/file/slot.h"
#include "runtime/error.h"

namespace {

// Gives back the references to both PDF objects. The one to obj was taken with pdf_keep_obj in
// pdf_new_annot.
void drop_annot_slot(kx_context *ctx, kx_annot *base)
{
    auto *annot = static_cast<pdf_annot *>(base);
    pdf_drop_obj(ctx, annot->ap);
    pdf_drop_obj(ctx, annot->obj);
}

kx_annot *next_annot_slot(kx_context *ctx, kx_annot *annot)
{
    return pdf_next_annot(ctx, static_cast<pdf_annot *>(annot));
}

// Makes an annotation with its slots filled but not yet in the page's list. It keeps a reference
// to the dictionary, but only a plain pointer to the page. The Ref owns the result, so an error
// before append releases it.
kx::Ref<pdf_annot> pdf_new_annot(kx_context *ctx, pdf_page *page, pdf_obj *obj)
{
    // The size is that of the derived type, because the cast and the assignments below reach past
    // the kx_annot part.
    kx::Ref annot{ctx, static_cast<pdf_annot *>(kx_new_annot_of_size(ctx, sizeof(pdf_annot)))};
    annot->drop_annot = drop_annot_slot;
    annot->bound_annot = pdf_bound_annot_slot;
    annot->run_annot = pdf::slot<kx_annot, pdf_run_annot>;
    annot->next_annot = next_annot_slot;
    annot->page = page;
    annot->obj = pdf_keep_obj(ctx, obj);
    return annot;
}

// Moves ownership into the page's list; the returned pointer is borrowed.
pdf_annot *append(pdf_page &page, kx::Ref<pdf_annot> owned)
{
    pdf_annot *annot = owned.release();
    *page.annot_tail = annot;
    // The tail is the address of the link to fill next, so it may move only after the old one has
    // been written.
    page.annot_tail = &annot->next;
    return annot;
}

/// The factor that stretches one extent to another.
float stretch(float from, float to)
{
    return from == 0 ? 0 : to / from;
}

} // namespace

// Keeps the order of the array, but skips nulls, links and popups, so a position in the list need
// not equal an index in Annots.
void pdf_load_annots(kx_context *ctx, pdf_page *page, pdf_obj *annots)
{
    for (pdf_obj *obj : pdf::items(ctx, annots)) {
        if (pdf_is_null(ctx, obj) || pdf::is_link_or_popup(ctx, obj))
            continue;

        auto annot = pdf_new_annot(ctx, page, obj);
        kx::contain_damage(
            ctx, [&] { pdf_prepare_annot_appearance(ctx, annot.get()); }, "could not update appearance for annotation");
        // Cleared after the preparation, so that a flag raised there does not outlast loading.
        annot->has_new_ap = false;
        append(*page, std::move(annot));
    }
}

void pdf_drop_annots(kx_context *ctx, pdf_annot *list)
{
    // The exchange reads the next pointer before the call, while the node still exists.
    while (list)
        kx_drop_annot(ctx, std::exchange(list, list->next));
}

pdf_annot *pdf_first_annot(kx_context *, pdf_page *page)
{
    return page ? page->annots : nullptr;
}

pdf_annot *pdf_next_annot(kx_context *, pdf_annot *annot)
{
    return annot ? annot->next : nullptr;
}

pdf_annot *pdf_create_annot(kx_context *ctx, pdf_page *page, int kind)
{
    // Checked first, since ensure_array may already change the page.
    if (!pdf::is_annot_kind(kind))
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot create unknown annotation");

    pdf_obj *annots = pdf::ensure_array(ctx, page->obj, PDF_NAME(Annots));
    const pdf::Obj obj{ctx, pdf_add_new_dict(ctx, page->doc, 8)};
    pdf_dict_put(ctx, obj.get(), PDF_NAME(Type), PDF_NAME(Annot));
    pdf_dict_put_name(ctx, obj.get(), PDF_NAME(Subtype), pdf_string_from_annot_type(ctx, kind));
    pdf_dict_put_int(ctx, obj.get(), PDF_NAME(F), PDF_ANNOT_IS_PRINT);

    // Made before the push, so a failure here leaves nothing in Annots. The annotation holds its
    // own reference when obj goes out of scope.
    auto annot = pdf_new_annot(ctx, page, obj.get());
    pdf_array_push(ctx, annots, obj.get());
    page->doc->dirty = true;
    return append(*page, std::move(annot));
}

void pdf_delete_annot(kx_context *ctx, pdf_page *page, pdf_annot *annot)
{
    // Walks the links rather than the nodes, so removing the first one needs no special case. An
    // annotation that is not in this list changes nothing.
    pdf_annot **link = &page->annots;
    while (*link && *link != annot)
        link = &(*link)->next;
    if (!*link)
        return;

    // Only this can fail, so it comes first. Another copy of the page may have removed the entry already.
    pdf_obj *annots = pdf_dict_get(ctx, page->obj, PDF_NAME(Annots));
    if (const int index = pdf_array_find(ctx, annots, annot->obj); index >= 0)
        pdf_array_delete(ctx, annots, index);

    *link = std::exchange(annot->next, nullptr);
    // If the last node goes, the tail must leave it: removing B from A, B makes the tail the
    // address of A's next.
    if (!*link)
        page->annot_tail = link;
    kx_drop_annot(ctx, annot);
    page->doc->dirty = true;
}

pdf_obj *pdf_annot_obj(kx_context *, pdf_annot *annot)
{
    return annot->obj;
}

// Setters call this after writing to the dictionary, so a write that throws raises neither flag.
void pdf_dirty_annot(kx_context *, pdf_annot *annot)
{
    annot->changed = true;
    annot->page->doc->dirty = true;
}

kx_rect pdf_bound_annot_slot(kx_context *ctx, kx_annot *annot)
{
    return pdf_annot_rect(ctx, static_cast<pdf_annot *>(annot));
}

kx_rect pdf_bound_annot(kx_context *ctx, pdf_annot *annot)
{
    return pdf_annot_rect(ctx, annot);
}

// Scales and shifts the appearance's box, already turned by its own matrix, onto Rect. A box of 20
// by 14 at the origin and a Rect from (100, 200) to (140, 214) give {2, 0, 0, 1, 100, 200}. A side
// without extent gets the scale 0.
kx_matrix pdf_annot_transform(kx_context *ctx, pdf_annot *annot)
{
    const kx_rect to = pdf_dict_get_rect(ctx, annot->obj, PDF_NAME(Rect));
    const kx_rect from = kx_transform_rect(pdf_xobject_bbox(ctx, annot->ap), pdf_xobject_matrix(ctx, annot->ap));
    const float sx = stretch(from.x1 - from.x0, to.x1 - to.x0);
    const float sy = stretch(from.y1 - from.y0, to.y1 - to.y0);
    return {sx, 0, 0, sy, to.x0 - sx * from.x0, to.y0 - sy * from.y0};
}
