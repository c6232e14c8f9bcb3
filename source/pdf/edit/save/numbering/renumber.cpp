// Giving the objects of an open document new numbers.
#include "kelvo/pdf/page_tree.h"
#include "pdf/edit/save/numbering/graph.h"
#include "pdf/file/later_layers.h"
#include "pdf/file/reader/linearization.h"

namespace {

/// The references that are to change, gathered first so that changing them cannot fail halfway.
class References {
public:
    References(kx_context *ctx, const pdf::Numbering &numbering)
        : ctx_{ctx}, numbering_{numbering}, kept_{ctx}, dangling_{ctx}
    {
    }

    // Does not follow references, so a walk ends within one numbered object. Slots to be cleared
    // are kept by address, so no container may grow or move before pdf_save_rewrite_refs has run.
    void gather(pdf_obj *&slot)
    {
        if (auto *ref = pdf::as<pdf_obj_ref>(slot)) {
            const int num = ref->num > 0 && ref->num < numbering_.count() ? numbering_[ref->num] : 0;
            // The new number is looked up now, not when rewriting. If 7 becomes 3 and 3 becomes 2,
            // a shared reference to 7 that is gathered twice is set to 3 twice; a lookup while
            // rewriting would turn it into 2.
            if (num != 0)
                kept_.push({ref, num});
            else
                dangling_.push(&slot);
        } else if (auto *array = pdf::as<pdf_obj_array>(slot)) {
            for (pdf_obj *&item : array->items)
                gather(item);
        } else if (auto *dict = pdf::as<pdf_obj_dict>(slot)) {
            for (pdf_dict_entry &entry : dict->entries)
                gather(entry.value);
        }
    }

    /// In place, so that whoever shares a reference, such as the state of the layers, still means the same object.
    void pdf_save_rewrite_refs()
    {
        for (const auto [ref, num] : kept_) {
            ref->num = num;
            ref->gen = 0;
        }
        for (pdf_obj **slot : dangling_)
            kx::replace_ref(ctx_, *slot, PDF_OBJ_NULL);
    }

private:
    struct Change {
        pdf_obj_ref *ref;
        int num;
    };

    kx_context *ctx_;
    const pdf::Numbering &numbering_;
    kx::Vector<Change> kept_;
    kx::Vector<pdf_obj **> dangling_;
};

/// The copy keeps the number and generation that the file's data is encrypted with.
pdf_xref_entry share_entry(kx_context *ctx, pdf_xref_entry entry)
{
    // The old table still holds the same object and buffer, so the copy needs its own hold on
    // them.
    pdf_keep_obj(ctx, entry.obj);
    kx_keep_buffer(ctx, entry.stream_buffer);
    entry.type = PDF_XREF_INUSE;
    entry.offset = 0;
    return entry;
}

void forget_old_numbers(kx_context *ctx, pdf_document *doc)
{
    pdf_empty_store(ctx, doc);
    pdf_drop_resource_tables(ctx, doc);
    pdf_drop_page_tree(ctx, doc);
    // These references lie outside the trailer and the objects, so gathering misses them and they
    // would keep old numbers.
    if (doc->linearization) {
        for (pdf_obj *&ref : doc->linearization->page_refs)
            kx::replace_ref(ctx, ref, nullptr);
    }
}

} // namespace

int pdf_save_compact(pdf::Numbering &numbering)
{
    int next = 1;
    // Works in one upward pass because a merged number points to a lower one, which has its new
    // number by then. With 1, 0, 3, 1 for the numbers 1 to 4, the result is 1, 0, 2, 1 and the
    // return value 3. Entry 0 must hold 0, so that dropped objects stay dropped.
    for (int num = 1; num < numbering.count(); ++num)
        numbering[num] = numbering[num] == num ? next++ : numbering[numbering[num]];
    return next;
}

void pdf_save_renumber(kx_context *ctx, pdf_document *doc, const pdf::Numbering &numbering, int count)
{
    // `count` must exceed every new number. The entries start zeroed because `undo` goes through
    // all of them, filled or not.
    const std::span entries{kx::allocate_zeroed<pdf_xref_entry>(ctx, count), static_cast<size_t>(count)};
    kx::Defer undo{[&] {
        for (const pdf_xref_entry &entry : entries) {
            pdf_drop_obj(ctx, entry.obj);
            kx_drop_buffer(ctx, entry.stream_buffer);
        }
        kx_free(ctx, entries.data());
    }};
    std::ranges::fill(entries, pdf_xref_entry{.type = PDF_XREF_FREE});
    entries[0].gen = pdf::last_generation;

    References references{ctx, numbering};
    references.gather(doc->sections[0].trailer);
    for (int num = 1; num < numbering.count(); ++num) {
        pdf_xref_entry &entry = entries[numbering[num]];
        // The first object to claim a new number fills its entry, so the lowest of several merged
        // ones stays.
        if (numbering[num] != 0 && entry.type == PDF_XREF_FREE) {
            entry = share_entry(ctx, *pdf_cache_object(ctx, doc, num));
            references.gather(entry.obj);
        }
    }

    forget_old_numbers(ctx, doc);
    pdf_replace_xref(ctx, doc, entries.data(), count);
    undo.dismiss();
    // Comes after the swap because the old table shares these references: changed earlier, they
    // would spoil the document if a step before failed.
    references.pdf_save_rewrite_refs();
    doc->sections[0].for_each_entry([=](int num, pdf_xref_entry &entry) { pdf_set_obj_parent(ctx, entry.obj, num); });
    doc->renumbered = true;
}
