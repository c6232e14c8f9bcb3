// Creating, changing and deleting numbered objects.
#include "pdf/file/document.h"
#include "pdf/file/page/kids_index.h"

namespace {

constexpr int stream_dict_capacity = 4;

bool check_number(kx_context *ctx, pdf_document *doc, int num)
{
    if (!doc->has_object_number(num))
        kx_warn(ctx, "object out of range (%d 0 R); xref size %d", num, doc->xref_bound());
    return doc->has_object_number(num);
}

/// The entry that takes a new value for a number. It starts out with the generation that the number has.
pdf_xref_entry &entry_to_replace(kx_context *ctx, pdf_document *doc, int num)
{
    // The generation is read before pdf_xref_incremental_entry runs, because the entry made there
    // can be a new, zeroed one. By the PDF standard an object in an object stream has generation
    // 0, so the gen field of such an entry is not carried over.
    const pdf_xref_entry *current = pdf_find_xref_entry(doc, num);
    const unsigned short gen = current && current->type != PDF_XREF_OBJSTM ? current->gen : 0;
    pdf_xref_entry &entry = *pdf_xref_incremental_entry(ctx, doc, num);
    pdf_kids_index_note_edit(ctx, doc, num, nullptr);
    entry.gen = gen;
    entry.edited = true;
    return entry;
}

} // namespace

void pdf_xref_note_edit(kx_context *ctx, pdf_document *doc, int num, pdf_obj *key)
{
    // With edits frozen the object stays in the section where it was found, and that entry is the
    // one marked as edited.
    if (!doc->edits_frozen)
        pdf_xref_ensure_incremental_object(ctx, doc, num);
    if (pdf_xref_entry *entry = pdf_find_xref_entry(doc, num))
        entry->edited = true;
    pdf_kids_index_note_edit(ctx, doc, num, key);
}

int pdf_create_object(kx_context *ctx, pdf_document *doc)
{
    // The first number past the present bound is taken, and filling in its entry raises the bound.
    // With a bound of 10 the call returns 10 and the next one returns 11. The entry counts as free
    // until pdf_update_object gives it a value.
    const int num = doc->xref_bound();
    if (num > PDF_XREF_NUM_LIMIT)
        kx_throw(ctx, KX_ERROR_GENERIC, "too many objects stored in pdf");
    *pdf_xref_incremental_entry(ctx, doc, num) = {.type = PDF_XREF_FREE, .edited = true, .num = num, .offset = -1};
    return num;
}

void pdf_delete_object(kx_context *ctx, pdf_document *doc, int num)
{
    if (!check_number(ctx, doc, num))
        return;
    pdf_xref_entry &entry = entry_to_replace(ctx, doc, num);
    // An entry new to the edit section holds neither buffer nor object, so older sections keep
    // theirs. One that was edited before owns both, and they must go before the assignment below
    // clears the pointers.
    kx_drop_buffer(ctx, entry.stream_buffer);
    pdf_drop_obj(ctx, entry.obj);
    entry = {.type = PDF_XREF_FREE, .edited = true, .gen = static_cast<unsigned short>(entry.gen + 1)};
}

void pdf_finish_edit(void *) {}

void pdf_update_object(kx_context *ctx, pdf_document *doc, int num, pdf_obj *obj)
{
    if (!obj)
        return pdf_delete_object(ctx, doc, num);
    if (!check_number(ctx, doc, num))
        return;
    pdf_xref_entry &entry = entry_to_replace(ctx, doc, num);
    entry.type = PDF_XREF_INUSE;
    // Clears what the entry held before, such as the number of an object stream.
    entry.offset = 0;
    kx::replace_ref(ctx, entry.obj, pdf_keep_obj(ctx, obj));
    pdf_set_obj_parent(ctx, obj, num);
}

void pdf_update_stream(kx_context *ctx, pdf_document *doc, pdf_obj *stream, kx_buffer *data, int compressed)
{
    const int num = pdf_obj_parent_num(ctx, stream);
    if (!check_number(ctx, doc, num))
        return;

    // This also moves the object into the section for edits, so that older sections keep their own data.
    pdf_dict_put_int(ctx, stream, PDF_NAME(Length), static_cast<int64_t>(kx_buffer_storage(ctx, data, nullptr)));
    pdf_xref_note_edit(ctx, doc, num, PDF_NAME(Length));
    // The entry is looked up only now, since noting the edit can move the object to another
    // section. Looked up earlier, it could be the older entry, whose data would then be replaced.
    kx::replace_ref(ctx, pdf_get_xref_entry(ctx, doc, num)->stream_buffer, kx_keep_buffer(ctx, data));
    // Plain data must not keep a filter entry, or readers would try to decode it.
    if (!compressed) {
        pdf_dict_del(ctx, stream, PDF_NAME(Filter));
        pdf_dict_del(ctx, stream, PDF_NAME(DecodeParms));
    }
}

pdf_obj *pdf_add_object(kx_context *ctx, pdf_document *doc, pdf_obj *obj)
{
    pdf_document *owner = pdf_get_bound_document(ctx, obj);
    if (owner && owner != doc)
        kx_throw(ctx, KX_ERROR_GENERIC, "tried to add an object belonging to a different document");
    // A reference already has a number, so it gets no second one.
    if (pdf_is_indirect(ctx, obj))
        return pdf_keep_obj(ctx, obj);
    const int num = pdf_create_object(ctx, doc);
    pdf_update_object(ctx, doc, num, obj);
    // Generation 0 is right here because the number was created just above and was never freed.
    return pdf_new_indirect(ctx, doc, num, 0);
}

pdf_obj *pdf_add_object_drop(kx_context *ctx, pdf_document *doc, pdf_obj *obj)
{
    // Takes over the caller's reference at once, so that it is dropped even when adding the object
    // throws.
    const pdf::Obj owned{ctx, obj};
    return pdf_add_object(ctx, doc, obj);
}

pdf_obj *pdf_add_new_dict(kx_context *ctx, pdf_document *doc, int capacity)
{
    return pdf_add_object_drop(ctx, doc, pdf_new_dict(ctx, doc, capacity));
}

pdf_obj *pdf_add_new_array(kx_context *ctx, pdf_document *doc, int capacity)
{
    return pdf_add_object_drop(ctx, doc, pdf_new_array(ctx, doc, capacity));
}

pdf_obj *pdf_add_stream(kx_context *ctx, pdf_document *doc, kx_buffer *data, pdf_obj *dict, int compressed)
{
    // When `dict` is itself a reference, no new object is made and the data goes to the object it
    // refers to.
    pdf::Obj ref{ctx, dict ? pdf_add_object(ctx, doc, dict) : pdf_add_new_dict(ctx, doc, stream_dict_capacity)};
    pdf_update_stream(ctx, doc, ref.get(), data, compressed);
    return ref.release();
}
