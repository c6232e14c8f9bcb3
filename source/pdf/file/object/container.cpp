// Checking and recording edits of containers, and copying them.
#include "pdf/file/object/container.h"

#include "pdf/file/xref/xref.h"

namespace {

/// A container like the source, whose items or values are what `copy` makes of the source's.
pdf_obj *copy_array(kx_context *ctx, const pdf_obj_array &source, pdf_obj *copy(kx_context *, pdf_obj *))
{
    pdf::Obj array{ctx, pdf_new_array(ctx, source.doc, source.items.count())};
    // Room for all items was reserved above, so the push need not grow the array and cannot lose a
    // fresh copy. Pushing directly also avoids noting an edit for each item.
    for (pdf_obj *item : source.items)
        static_cast<pdf_obj_array &>(*array).items.push(ctx, copy(ctx, item));
    return array.release();
}

pdf_obj *copy_dict(kx_context *ctx, const pdf_obj_dict &source, pdf_obj *copy(kx_context *, pdf_obj *))
{
    pdf::Obj dict{ctx, pdf_new_dict(ctx, source.doc, source.entries.count())};
    for (const auto [key, value] : source.entries) {
        // The value is copied before the key is kept: a deep copy can throw, and a reference to
        // the key taken earlier would then leak.
        pdf_obj *copied = copy(ctx, value);
        static_cast<pdf_obj_dict &>(*dict).entries.push(ctx, {pdf_keep_obj(ctx, key), copied});
    }
    // The entries keep the order of the source, so its sorted state holds for the copy. Marks,
    // memos and the dirty flag belong to the source alone.
    dict->flags |= source.flags & PDF_OBJ_SORTED;
    return dict.release();
}

} // namespace

pdf_obj_array &pdf::require_array(kx_context *ctx, pdf_obj *obj)
{
    obj = resolve(ctx, obj);
    if (auto *array = as<pdf_obj_array>(obj))
        return *array;
    kx_throw(ctx, KX_ERROR_GENERIC, "not an array (%s)", pdf_obj_kind_name(ctx, obj));
}

pdf_obj_dict &pdf::require_dict(kx_context *ctx, pdf_obj *obj)
{
    obj = resolve(ctx, obj);
    if (auto *dict = as<pdf_obj_dict>(obj))
        return *dict;
    kx_throw(ctx, KX_ERROR_GENERIC, "not a dict (%s)", pdf_obj_kind_name(ctx, obj));
}

void pdf::require_index(kx_context *ctx, int index, size_t count)
{
    if (index < 0 || static_cast<size_t>(index) >= count)
        kx_throw(ctx, KX_ERROR_GENERIC, "index out of bounds");
}

void pdf_note_container_edit(kx_context *ctx, pdf_obj_container &container, pdf_obj *item, pdf_obj *key)
{
    // A container without a document has nowhere to record an edit and takes items of any
    // document.
    if (!container.doc)
        return;
    // Null, numbers, strings and names are bound to no document and so fit into every container.
    pdf_document *item_doc = pdf_get_bound_document(ctx, item);
    if (item_doc && item_doc != container.doc)
        kx_throw(ctx, KX_ERROR_GENERIC, "container and item belong to different documents");
    // With a parent number of 0 there is no numbered object to record the edit for. Otherwise the
    // item and the containers nested in it get the same number, so that later edits inside them
    // are recorded for that object too.
    if (container.parent_num != 0) {
        pdf_xref_note_edit(ctx, container.doc, container.parent_num, key);
        pdf_set_obj_parent(ctx, item, container.parent_num);
    }
}

pdf_obj *pdf_copy_array(kx_context *ctx, pdf_obj *array)
{
    // Only the outer array is new. Its items are shared, so an edit inside a nested container
    // shows in both arrays.
    return copy_array(ctx, pdf::require_array(ctx, array), pdf_keep_obj);
}

pdf_obj *pdf_copy_dict(kx_context *ctx, pdf_obj *dict)
{
    return copy_dict(ctx, pdf::require_dict(ctx, dict), pdf_keep_obj);
}

pdf_obj *pdf_deep_copy_obj(kx_context *ctx, pdf_obj *obj)
{
    if (auto *array = pdf::as<pdf_obj_array>(obj))
        return copy_array(ctx, *array, pdf_deep_copy_obj);
    if (auto *dict = pdf::as<pdf_obj_dict>(obj))
        return copy_dict(ctx, *dict, pdf_deep_copy_obj);
    // References are kept and not followed, which ends the recursion even where objects refer to
    // each other in a circle. Numbers and strings are shared as well, so changing one in place
    // with pdf_set_int changes it in the source.
    return pdf_keep_obj(ctx, obj);
}
