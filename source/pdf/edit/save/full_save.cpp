/*
 * Rewrites the whole document: the constructor settles which objects are written and under which
 * numbers, and write() puts out the header, the objects and the cross-reference. Loading comes
 * first, because a repair would change the entries that the later steps rely on. Marking, merging
 * and renumbering follow as the options ask, and the linear order comes last. The outcome reaches
 * write() through reachable_ and linear_order_; when the latter is empty, a plain file with a
 * single table is written.
 */
#include "pdf/edit/save/full_save.h"

#include "pdf/edit/save/cross_reference.h"
#include "pdf/edit/save/frame.h"
#include "pdf/edit/save/signatures.h"
#include "pdf/file/xref/cache.h"
#include "runtime/error.h"
#include "runtime/os/entropy.h"

using pdf::FullSave;

namespace {

// Levels of the garbage option. They are compared with >=, so level 4 does what level 3 does and
// merges streams too.
constexpr int merges_objects = 3;
constexpr int merges_streams = 4;

/// The cache cannot hold a member of an object stream that is null, so that becomes the free number which it equals.
void load_object(kx_context *ctx, pdf_document *doc, int num, const pdf_xref_entry &entry)
{
    if (entry.type == PDF_XREF_OBJSTM) {
        // For a member of an object stream, the entry's offset is the number of that stream and
        // not a place in the file.
        pdf_xref_entry *member = pdf_load_object_stream(ctx, doc, kx::saturate<int>(entry.offset), num);
        if (member && !member->obj)
            *member = {.type = PDF_XREF_FREE, .stream_buffer = member->stream_buffer};
    }
    pdf_cache_object(ctx, doc, num);
}

/// Object streams are not written, so their members must be at hand. Without garbage collection all the rest is loaded
/// too, so that no repair changes the cross-reference while it is being written.
void load_objects(kx_context *ctx, const pdf_write_state &state, bool all)
{
    pdf_document *doc = state.doc;
    const bool was_repaired = doc->repaired_once;
    for (const int num : pdf_xref_described_numbers(ctx, doc)) {
        const pdf_xref_entry *entry = pdf_find_xref_entry(doc, num);
        if (num == 0 || !entry || entry->obj || (entry->type != PDF_XREF_OBJSTM && !all))
            continue;
        const auto error = kx::attempt(ctx, [&] { load_object(ctx, doc, num, *entry); });
        // With continue_on_error a damaged object is passed over here, but these two kinds of
        // error still end the save.
        if (error && (!state.options.continue_on_error || error.code() == KX_ERROR_NOT_YET || error.concerns_host()))
            error.rethrow();
    }
    // A repair during the loop may have changed entries that it had already passed, so loading
    // starts over.
    if (doc->repaired_once != was_repaired)
        load_objects(ctx, state, all);
}

/// The first string stays: it names the document through all its versions, and is part of the encryption key.
void pdf_save_new_id(kx_context *ctx, pdf_document *doc)
{
    pdf_obj *id = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(ID));
    if (pdf_array_len(ctx, id) < 2)
        return;
    unsigned char bytes[16];
    kx::os::fill_random(ctx, bytes, sizeof bytes);
    pdf_array_put(ctx, id, 1, pdf::new_string(ctx, kx::as_text(bytes)).get());
}

void chain_free_rows(std::span<pdf::XrefRow> rows)
{
    // A free row's offset names the next free number. With 2 and 5 free, row 0 gets 2, row 2 gets
    // 5, and row 5 keeps the offset it came with. Row 0 must exist, as the head of the list.
    pdf::XrefRow *previous = &rows.front();
    for (pdf::XrefRow &row : rows.subspan(1)) {
        if (row.in_use)
            continue;
        if (row.gen < pdf::last_generation)
            ++row.gen;
        std::exchange(previous, &row)->offset = row.num;
    }
}

} // namespace

FullSave::FullSave(kx_context *ctx, pdf_write_state &state) : ctx_{ctx}, state_{state}, doc_{state.doc}
{
    const bool collects_garbage = state.options.garbage >= 1 || state.options.linearize;
    load_objects(ctx, state, !collects_garbage);
    pdf_save_new_id(ctx, doc_);
    if (collects_garbage)
        collect_garbage();
    if (state.options.linearize)
        linear_order_ = pdf_save_linear_order(ctx, doc_);
}

void FullSave::collect_garbage()
{
    Numbering numbering = pdf_save_mark_reachable(ctx_, state_);
    // Where numbers stay as they are, the marks are kept for pdf_save_emit_objects to skip by.
    // After renumbering, reachable_ stays empty and no number is skipped.
    if (!state_.renumbers()) {
        reachable_ = std::move(numbering);
        return;
    }
    if (state_.options.garbage >= merges_objects)
        pdf_save_merge_duplicates(ctx_, doc_, numbering, state_.options.garbage >= merges_streams);
    const int count = pdf_save_compact(numbering);
    pdf_save_renumber(ctx_, doc_, numbering, count);
}

void FullSave::write()
{
    write_header(ctx_, state_);
    if (linear_order_)
        pdf_save_linear_file(ctx_, state_, *linear_order_);
    else
        write_plain_file();
    doc_->sections[0].end_offset = state_.position;
}

kx::Vector<pdf::XrefRow> FullSave::pdf_save_emit_objects()
{
    kx::Vector<XrefRow> rows{ctx_};
    rows.reserve(doc_->xref_bound());
    rows.push(head_of_free_list);
    for (int num = 1; num < doc_->xref_bound(); ++num) {
        const bool is_kept = !reachable_ || (num < reachable_->count() && (*reachable_)[num] != 0);
        rows.push(is_kept ? pdf_save_emit_numbered(ctx_, state_, num) : free_row(doc_, num));
    }
    // Which rows are free is known only now, since an object may turn out to have nothing to
    // write.
    chain_free_rows(rows);
    return rows;
}

void FullSave::write_plain_file()
{
    const kx::Vector<XrefRow> rows = pdf_save_emit_objects();
    const Obj trailer = new_trailer(ctx_, doc_, rows.count());
    copy_document_keys(ctx_, pdf_trailer(ctx_, doc_), trailer.get());
    pdf_save_xref_table(ctx_, state_, rows, trailer.get(), state_.position);
    // Signatures come after the table because the bytes that they cover include it.
    for (pdf_xref_section &section : doc_->sections)
        pdf_save_finish_signatures(ctx_, state_, section, rows);
}
