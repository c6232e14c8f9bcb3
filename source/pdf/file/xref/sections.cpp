// The sections and their entries: storage, look-up and the incremental section.
#include "kelvo/pdf/signature.h"
#include "pdf/file/document.h"
#include "pdf/file/page/kids_index.h"

namespace {

constexpr int run_length = pdf_xref_subsection::length;

/// The position of the subsection for a number, or where it would go.
size_t subsection_index(const pdf_xref_section &section, int num)
{
    const int first = num - num % run_length;
    // In a section without gaps the run's position follows from the number: 130 belongs to the run
    // starting at 128, at position 2. If only the runs 0 and 128 exist, that guess fails and the
    // binary search finds position 1.
    const size_t if_dense = num / run_length;
    const auto &subsections = section.subsections;
    if (if_dense < subsections.size() && subsections[if_dense].first == first)
        return if_dense;
    return std::ranges::lower_bound(subsections, first, {}, &pdf_xref_subsection::first) - subsections.begin();
}

pdf_xref_entry *stored_entry(const pdf_xref_section &section, size_t index, int num)
{
    // `index` must come from subsection_index, which returns the insertion point for a missing
    // run. For number 70 with runs 0 and 128 that is position 1, whose first number 128 is above
    // 70, so there is no entry.
    if (index == section.subsections.size() || section.subsections[index].first > num)
        return nullptr;
    return &section.subsections[index].entries[num % run_length];
}

pdf_xref_entry &make_entry(kx_context *ctx, pdf_xref_section &section, int num)
{
    const size_t index = subsection_index(section, num);
    if (pdf_xref_entry *entry = stored_entry(section, index, num))
        return *entry;
    // Room is made before the entries are allocated, so that the insertion cannot fail and leak
    // them. Inserting moves only the subsection records, not the entry arrays, and pointers to
    // entries stay valid.
    section.subsections.make_room(ctx, 1);
    auto *entries = kx::allocate_zeroed<pdf_xref_entry>(ctx, run_length);
    section.subsections.insert(ctx, index, {num - num % run_length, entries});
    return entries[num % run_length];
}

void free_subsections(kx_context *ctx, pdf_xref_section &section)
{
    for (const pdf_xref_subsection &subsection : section.subsections) {
        for (const pdf_xref_entry &entry : std::span(subsection.entries, run_length)) {
            pdf_drop_obj(ctx, entry.obj);
            kx_drop_buffer(ctx, entry.stream_buffer);
        }
        kx_free(ctx, subsection.entries);
    }
    section.subsections.release(ctx);
}

// Makes the first section when the document has none, so the index returned can be used.
int oldest_section(kx_context *ctx, pdf_document *doc)
{
    if (doc->sections.empty())
        doc->sections.push(ctx, {});
    return doc->sections.count() - 1;
}

/// The entry of a number in one section, made when it is missing, for the caller to fill in.
pdf_xref_entry *entry_to_fill(kx_context *ctx, pdf_document *doc, int section, int num)
{
    if (num < 0 || num > PDF_XREF_NUM_LIMIT)
        kx_throw(ctx, KX_ERROR_GENERIC, "object number out of range (%d)", num);
    pdf_xref_solidify_section(ctx, doc, section, num + 1);
    // Look-ups start at the section noted here. Were it left at a higher index than this section,
    // they would pass over the new entry. It has to follow the call above, which makes the index
    // long enough for `num`.
    doc->xref_index[num] = std::min(doc->xref_index[num], section);
    return &make_entry(ctx, doc->sections[section], num);
}

struct Found {
    pdf_xref_entry *entry = nullptr;
    int section = 0;
};

Found find_entry(pdf_document *doc, int num)
{
    if (num < 0 || num >= doc->xref_bound())
        return {};
    // Sections in front of base_section are hidden, so the search starts no earlier than there
    // even when the index names a newer one.
    for (int section = std::max(doc->xref_index[num], doc->base_section); section < doc->sections.count(); ++section) {
        if (pdf_xref_entry *entry = doc->sections[section].find(num)) {
            // The section found is noted only when all sections are visible. With base_section at
            // 1, an entry found in section 1 may have a newer one in section 0, and noting 1 would
            // make later look-ups miss it.
            if (doc->base_section == 0)
                doc->xref_index[num] = section;
            return {entry, section};
        }
    }
    return {};
}

} // namespace

pdf_xref_entry *pdf_xref_section::find(int num) const
{
    pdf_xref_entry *entry = num < 0 ? nullptr : stored_entry(*this, subsection_index(*this, num), num);
    return entry && entry->type != PDF_XREF_UNSET ? entry : nullptr;
}

void pdf_xref_section::drop_unsaved_signatures(kx_context *ctx)
{
    for (const pdf_unsaved_signature &signature : unsaved_signatures) {
        pdf_drop_obj(ctx, signature.field);
        signature.signer->drop(signature.signer);
    }
    unsaved_signatures.release(ctx);
}

int pdf_xref_len(kx_context *, pdf_document *doc)
{
    return doc->xref_bound();
}

int pdf_count_objects(kx_context *, pdf_document *doc)
{
    return doc->xref_bound();
}

pdf_obj *pdf_trailer(kx_context *, pdf_document *doc)
{
    return doc && !doc->sections.empty() ? doc->sections[0].trailer : nullptr;
}

pdf_xref_entry *pdf_find_xref_entry(pdf_document *doc, int num)
{
    return find_entry(doc, num).entry;
}

pdf_xref_entry *pdf_get_xref_entry(kx_context *ctx, pdf_document *doc, int num)
{
    if (num < 0)
        kx_throw(ctx, KX_ERROR_GENERIC, "Negative object number requested");
    if (pdf_xref_entry *entry = pdf_find_xref_entry(doc, num))
        return entry;
    // The entry made here is still unset, so pdf_find_xref_entry goes on returning null for the
    // number until a caller fills it in.
    if (num >= doc->repaired_count)
        return entry_to_fill(ctx, doc, std::min(doc->base_section, oldest_section(ctx, doc)), num);

    // A number below repaired_count that no section describes is recorded as free in the oldest
    // section, and the next look-up finds that entry.
    pdf_xref_entry *entry = pdf_get_populating_xref_entry(ctx, doc, num);
    *entry = {.type = PDF_XREF_FREE, .gen = 1};
    return entry;
}

kx::Vector<int> pdf_xref_described_numbers(kx_context *ctx, pdf_document *doc)
{
    kx::Vector<int> numbers{ctx};
    for (const pdf_xref_section &section : doc->sections) {
        section.for_each_entry([&](int num, const pdf_xref_entry &entry) {
            // A number described by several sections counts only where its entry is in effect, so
            // it is listed once.
            if (&entry == pdf_find_xref_entry(doc, num))
                numbers.push(num);
        });
    }
    // A single section yields its numbers in order, but several do not: with 5 in the newest and 1
    // and 5 in the older one, the loop gives 5, 1.
    if (doc->sections.size() > 1)
        std::ranges::sort(numbers);
    return numbers;
}

pdf_xref_entry *pdf_get_populating_xref_entry(kx_context *ctx, pdf_document *doc, int num)
{
    return entry_to_fill(ctx, doc, oldest_section(ctx, doc), num);
}

void pdf_set_populating_xref_trailer(kx_context *ctx, pdf_document *doc, pdf_obj *trailer)
{
    pdf_xref_section &section = doc->sections[oldest_section(ctx, doc)];
    // The reference to the old trailer passes to pre_repair_trailer without being counted again.
    // The first trailer set replaces nothing and leaves that field alone.
    if (pdf_obj *replaced = std::exchange(section.trailer, pdf_keep_obj(ctx, trailer)))
        kx::replace_ref(ctx, section.pre_repair_trailer, replaced);
}

void pdf_xref_solidify_section(kx_context *ctx, pdf_document *doc, int section, int count)
{
    if (count > doc->xref_bound())
        doc->xref_index.resize(ctx, count);
    int &object_count = doc->sections[section].object_count;
    // Coverage only grows; a smaller count changes nothing.
    object_count = std::max(object_count, count);
}

void pdf_ensure_solid_xref(kx_context *ctx, pdf_document *doc, int count)
{
    pdf_xref_solidify_section(ctx, doc, oldest_section(ctx, doc), count);
}

void pdf_xref_build_index(pdf_document *doc)
{
    const int oldest = std::max(doc->sections.count() - 1, 0);
    std::ranges::fill(doc->xref_index, oldest);
    // Goes from older to newer sections so that the newest one to describe a number writes last.
    // With three sections, a number in 0 and 1 is set to 2, then 1, then 0. Numbers that appear in
    // none keep the oldest.
    for (int section = oldest - 1; section >= 0; --section)
        doc->sections[section].for_each_entry([&](int num, const pdf_xref_entry &) { doc->xref_index[num] = section; });
}

void pdf_xref_begin_incremental(kx_context *ctx, pdf_document *doc)
{
    // One edit section normally takes all edits. Once it holds an unsaved signature, a further
    // section goes in front, and later edits stay out of the one to be signed.
    if (doc->no_new_increments || (doc->incremental_count > 0 && doc->sections[0].unsaved_signatures.empty()))
        return;
    oldest_section(ctx, doc);
    // Making room can move the sections, so it comes before the reference to the newest is taken.
    // It also means that the insertion cannot fail and leak the copied trailer.
    doc->sections.make_room(ctx, 1);
    const pdf_xref_section &newest = doc->sections[0];
    pdf_obj *trailer = newest.trailer ? pdf_copy_dict(ctx, newest.trailer) : nullptr;
    doc->sections.insert(ctx, 0, {.object_count = newest.object_count, .trailer = trailer});
    ++doc->incremental_count;
    // Each existing section has moved back by one, and the index must follow: what was noted as 0
    // is now 1.
    for (int &section : doc->xref_index)
        ++section;
}

pdf_xref_entry *pdf_xref_incremental_entry(kx_context *ctx, pdf_document *doc, int num)
{
    pdf_xref_begin_incremental(ctx, doc);
    return entry_to_fill(ctx, doc, doc->base_section, num);
}

int pdf_xref_is_incremental(kx_context *, pdf_document *doc, int num)
{
    return !doc->sections.empty() && doc->sections[doc->base_section].find(num);
}

void pdf_xref_ensure_incremental_object(kx_context *ctx, pdf_document *doc, int num)
{
    pdf_xref_begin_incremental(ctx, doc);
    // Looked up only after a new section may have been put in front, so that `section` is the
    // present index.
    const auto [old_entry, section] = find_entry(doc, num);
    if (!old_entry || section == doc->base_section)
        return;

    // Callers hold the object and go on editing it, so it is the older state, still to be saved, that gets a copy.
    const bool is_unsaved = section < doc->incremental_count;
    // The copy is made before any entry changes, so a failure here leaves the object where it was.
    // An object from a section of the file needs no copy, because its old entry can load it again.
    pdf::Obj copy{ctx, is_unsaved ? pdf_deep_copy_obj(ctx, old_entry->obj) : nullptr};
    pdf_set_obj_parent(ctx, copy.get(), num);
    *pdf_xref_incremental_entry(ctx, doc, num) = *old_entry;
    // The new entry has taken over the old one's object and buffer. These two assignments must
    // follow, or both entries would own the same references and drop them twice.
    old_entry->obj = copy.release();
    old_entry->stream_buffer = is_unsaved ? kx_keep_buffer(ctx, old_entry->stream_buffer) : nullptr;
}

void pdf_xref_free_sections(kx_context *ctx, kx::Array<pdf_xref_section> &sections, size_t first)
{
    // Removing from the back leaves the indexes of the remaining, newer sections unchanged.
    while (sections.size() > first) {
        pdf_xref_section section = sections.pop();
        free_subsections(ctx, section);
        pdf_drop_obj(ctx, section.pre_repair_trailer);
        pdf_drop_obj(ctx, section.trailer);
        section.drop_unsaved_signatures(ctx);
    }
    if (sections.empty())
        sections.release(ctx);
}

void pdf_replace_xref(kx_context *ctx, pdf_document *doc, pdf_xref_entry *entries, int count)
{
    kx::Vector<int> index(ctx, count);
    kx::Vector<pdf_xref_section> sections{ctx};
    pdf_xref_section &section = sections.push({.object_count = count});
    // Until the runs are complete, a failure frees those made so far. `entries` has not been
    // touched by then and still belongs to the caller.
    kx::Defer undo{[&] { free_subsections(ctx, section); }};
    // Every run is allocated up front, one for each 64 numbers: a count of 130 makes the runs 0,
    // 64 and 128. The copying loop below then finds its entries and allocates nothing.
    for (int num = 0; num < count; num += run_length)
        make_entry(ctx, section, num);
    undo.dismiss();

    for (int num = 0; num < count; ++num) {
        pdf_xref_entry &entry = make_entry(ctx, section, num) = entries[num];
        entry.edited = entry.obj != nullptr; // The file knows it by another number.
    }
    // The objects and buffers now belong to the new section, so only the array itself is freed.
    kx_free(ctx, entries);
    // Must come before the old sections are freed, since the trailer is taken from the newest of
    // them.
    section.trailer = pdf_keep_obj(ctx, pdf_trailer(ctx, doc));

    pdf_drop_kids_index(ctx, doc);
    pdf_xref_free_sections(ctx, doc->saved_sections);
    pdf_xref_free_sections(ctx, doc->sections);
    doc->xref_index.release(ctx);
    doc->sections = sections.detach();
    doc->xref_index = index.detach();
    doc->incremental_count = doc->base_section = doc->repaired_count = 0;
    doc->no_new_increments = false;
}

void pdf_xref_store_unsaved_signature(kx_context *ctx, pdf_document *doc, pdf_obj *field, pdf_digest_signer *signer)
{
    auto &signatures = doc->sections[0].unsaved_signatures;
    // Room comes first, so that no reference to the field or signer is taken and then lost when
    // memory runs out.
    signatures.make_room(ctx, 1);
    signatures.push(ctx, {.field = pdf_keep_obj(ctx, field), .signer = signer->keep(signer)});
}

int pdf_xref_obj_is_unsaved_signature(pdf_document *doc, pdf_obj *field)
{
    for (const pdf_xref_section &section : std::span(doc->sections).first(doc->incremental_count)) {
        // Compares pointers, so an equal but separate field object does not match.
        if (std::ranges::count(section.unsaved_signatures, field, &pdf_unsaved_signature::field) > 0)
            return 1;
    }
    return 0;
}

void pdf_add_orphan(kx_context *ctx, pdf_document *doc, pdf_obj *obj)
{
    // Owns the object from the start: if the list cannot grow, the object is dropped, not leaked.
    pdf::Obj orphan{ctx, obj};
    if (pdf::is_constant(obj))
        return;
    doc->orphans.make_room(ctx, 1);
    doc->orphans.push(ctx, orphan.release());
}
