#include "pdf/edit/save/incremental_save.h"

#include "kelvo/crypt.h"
#include "pdf/edit/save/cross_reference.h"
#include "pdf/edit/save/frame.h"
#include "pdf/edit/save/signatures.h"
#include "runtime/buffer.h"
#include "runtime/error.h"
#include "runtime/io/output.h"

namespace {

/// Takes what an output holds from `offset` on into `sha`, and returns the length of all it holds: -1 for an output
/// that cannot be read back.
int64_t take_in_output(kx_context *ctx, kx_output *out, int64_t offset, kx_sha256 &sha)
{
    if (const kx_buffer *buffer = kx::buffer_of(out)) {
        const kx::Bytes bytes = kx::bytes_of(buffer);
        const kx::Bytes tail = bytes.subspan(std::min(bytes.size(), static_cast<size_t>(offset)));
        kx_sha256_update(&sha, tail.data(), tail.size());
        return std::ssize(bytes);
    }
    if (!out->as_stream)
        return -1;
    const kx::Ref held{ctx, kx_stream_from_output(ctx, out)};
    return offset + pdf::take_in(ctx, held.get(), offset, INT64_MAX, sha);
}

/// Throws unless the output holds the document's saved bytes and nothing else. Where it can be read back, `sha` takes
/// them in and the answer is true; otherwise only the length is compared.
bool check_destination(kx_context *ctx, const pdf_write_state &state, kx_sha256 &sha)
{
    const pdf_saved_bytes &saved = pdf::saved_bytes(ctx, state.doc);
    kx_output *out = state.out;
    // Comparing the lengths first spares reading a file that cannot be the one.
    bool is_same = out->seek && out->tell;
    if (is_same) {
        kx_seek_output(ctx, out, 0, SEEK_END);
        is_same = kx_tell_output(ctx, out) == saved.length;
    }
    kx_sha256_init(&sha);
    const int64_t length = is_same ? take_in_output(ctx, out, 0, sha) : -1;
    const bool can_read_back = length >= 0;
    if (can_read_back)
        is_same =
            length == saved.length && (!saved.has_digest || std::ranges::equal(pdf::digest_of(sha), saved.digest));
    if (is_same)
        return can_read_back;
    constexpr const char *reason = "it does not hold the bytes that the document was read from or last saved";
    if (state.filename)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot append to '%s': %s", state.filename, reason);
    kx_throw(ctx, KX_ERROR_GENERIC, "cannot append to the output: %s", reason);
}

kx::Vector<pdf::XrefRow> write_changed_objects(kx_context *ctx, pdf_write_state &state)
{
    pdf_document *doc = state.doc;
    kx::Vector<pdf::XrefRow> rows{ctx};
    doc->sections[doc->base_section].for_each_entry([&](int num, const pdf_xref_entry &) { rows.push({.num = num}); });
    if (rows.empty())
        rows.push(pdf::head_of_free_list); // A table must have a row.

    for (pdf::XrefRow &row : rows) {
        row = pdf_save_emit_numbered(ctx, state, row.num);
        if (!row.in_use)
            row.gen = pdf::last_generation;
        // Loading the object may have led to a repair.
        pdf::check_incremental_save(ctx, state);
    }
    return rows;
}

/// Writes the base section, and returns the offset of its cross-reference.
int64_t write_revision(kx_context *ctx, pdf_write_state &state, int64_t previous_xref)
{
    pdf_document *doc = state.doc;
    kx::Vector<pdf::XrefRow> rows = write_changed_objects(ctx, state);
    pdf_xref_section &section = doc->sections[doc->base_section];
    const int64_t startxref = state.position;

    pdf_dict_put_int(ctx, section.trailer, PDF_NAME(Size), doc->xref_bound());
    pdf_dict_put_int(ctx, section.trailer, PDF_NAME(Prev), previous_xref);
    if (doc->saw_xref_stream) {
        rows.push({.offset = startxref, .num = pdf_create_object(ctx, doc), .in_use = true});
        pdf_save_xref_stream(ctx, state, rows, section.trailer);
    } else {
        pdf_save_xref_table(ctx, state, rows, section.trailer, startxref);
    }
    section.end_offset = state.position;
    pdf_save_finish_signatures(ctx, state, section, rows);
    return startxref;
}

/// Writes every section that the document holds in memory, the oldest first, and returns the offset of the last one's
/// cross-reference.
int64_t write_revisions(kx_context *ctx, pdf_write_state &state)
{
    pdf_document *doc = state.doc;
    state.write(ctx, "\n");
    const kx::ScopedValue no_new_sections{doc->no_new_increments, true};
    int64_t startxref = doc->startxref;
    for (int section = doc->incremental_count - 1; section >= 0; --section) {
        const kx::ScopedValue revision{doc->base_section, section};
        startxref = write_revision(ctx, state, startxref);
    }
    kx_flush_output(ctx, state.out);
    return startxref;
}

} // namespace

void pdf::check_incremental_save(kx_context *ctx, const pdf_write_state &state)
{
    if (!state.doc->file)
        kx_throw(ctx, KX_ERROR_GENERIC, "Can't do incremental writes on a new document");
    if (state.doc->repaired_once)
        kx_throw(ctx, KX_ERROR_GENERIC, "Can't do incremental writes on a repaired file");
    if (state.options.garbage)
        kx_throw(ctx, KX_ERROR_GENERIC, "Can't do incremental writes with garbage collection");
    if (state.options.linearize)
        kx_throw(ctx, KX_ERROR_GENERIC, "Can't do incremental writes with linearisation");
    if (state.doc->renumbered)
        kx_throw(ctx, KX_ERROR_GENERIC, "Can't do incremental writes on a renumbered document");
}

const pdf_saved_bytes &pdf::saved_bytes(kx_context *ctx, pdf_document *doc)
{
    if (!doc->saved_bytes.is_known)
        pdf_measure_read_bytes(ctx, doc);
    return doc->saved_bytes;
}

void pdf::save_incrementally(kx_context *ctx, pdf_write_state &state)
{
    pdf_document *doc = state.doc;
    check_incremental_save(ctx, state);
    // Without a position there is no telling where the update starts, nor cutting it off when it fails.
    if (!state.out->seek)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot save incrementally to an output that cannot seek");
    kx_sha256 sha;
    const bool can_read_back = check_destination(ctx, state, sha);
    kx_seek_output(ctx, state.out, 0, SEEK_END);
    state.position = kx_tell_output(ctx, state.out);

    // A half-written section would hide the file's own cross-reference from every reader.
    const int64_t old_length = state.position;
    int64_t startxref = doc->startxref;
    const auto write = [&] {
        startxref = write_revisions(ctx, state);
        if (can_read_back)
            take_in_output(ctx, state.out, old_length, sha);
    };
    if (const auto error = kx::attempt(ctx, write)) {
        if (!kx::cut_back(state.out, old_length))
            kx_warn(ctx, "cannot cut the file back to its old length");
        error.rethrow();
    }

    // Written again, a signed section would replace its signatures by their empty placeholders.
    doc->incremental_count = 0;
    doc->startxref = startxref;
    doc->saw_classic_table = !doc->saw_xref_stream;
    // The next incremental save appends to this one.
    pdf::remember_saved_bytes(doc->saved_bytes, state.position, can_read_back ? &sha : nullptr);
}
