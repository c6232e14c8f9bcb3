// The life of a PDF document, and its place behind the generic document interface.
#include "pdf/file/document.h"

#include "kelvo/crypt.h"
#include "kelvo/format.h"
#include "kelvo/pdf/navigation.h"
#include "kelvo/pdf/page_tree.h"
#include "kelvo/pdf/resources.h"
#include "kelvo/strings.h"
#include "pdf/file/later_layers.h"
#include "pdf/file/layers/layers.h"
#include "pdf/file/page/annot.h"
#include "pdf/file/page/kids_index.h"
#include "pdf/file/reader/linearization.h"
#include "pdf/file/slot.h"
#include "render/glyph/cache.h"
#include "runtime/error.h"
#include "runtime/io/stream.h"
#include "runtime/store.h"

namespace {

// Makes, opens and destroys PDF documents and connects them to the generic document interface.
// Opened and new documents both start in pdf_document_alloc, which sets the function slots and the
// lexer buffer. Opening then reads the structure from the stream, while creating builds a trailer,
// a catalog and an empty page tree in memory. A kx::Ref owns the document until it is complete and
// released to the caller. The saved-bytes functions record the length and SHA-256 of the file that
// an incremental save appends to.
constexpr int new_document_version = 14;

void release_type3_fonts(kx_context *ctx, pdf_document *doc)
{
    for (kx_font *font : doc->type3_fonts) {
        // A font can outlive the document if others hold it, so it is detached before the
        // document's reference goes. A failure is contained here, so that this font and those
        // after it are still dropped.
        kx::attempt_cleanup(ctx, [&] { kx_decouple_type3_font(ctx, font, doc); });
        kx_drop_font(ctx, font);
    }
    doc->type3_fonts.release(ctx);
}

void release_xref(kx_context *ctx, pdf_document *doc)
{
    pdf_xref_free_sections(ctx, doc->saved_sections);
    pdf_xref_free_sections(ctx, doc->sections);
    doc->incremental_count = 0;
    doc->xref_index.release(ctx);
    // The document owns a reference to each orphan, so these are dropped one by one before the
    // array's storage goes.
    for (pdf_obj *orphan : doc->orphans)
        pdf_drop_obj(ctx, orphan);
    doc->orphans.release(ctx);
}

void pdf_document_destroy(kx_context *ctx, pdf_document *doc)
{
    const kx::DeferReaping one_pass{ctx};
    // Cached Type 3 glyphs may hold on to the document's objects. Only a document that loaded Type 3 fonts can have
    // such glyphs, and walking a cache that other threads share holds them up.
    if (!doc->type3_fonts.empty())
        kx::attempt_cleanup(ctx, [&] { kx_purge_type3_glyphs(ctx); });
    if (doc->js)
        pdf_drop_js(ctx, doc->js);

    release_xref(ctx, doc);
    // Only this object is owned. `focus` is borrowed from its page and must not be dropped.
    pdf_drop_obj(ctx, doc->focus_obj);
    kx_drop_stream(ctx, doc->file);
    pdf_drop_crypt(ctx, doc->crypt);
    pdf_drop_linearization(ctx, doc->linearization);
    // This empties `type3_fonts`, so it has to come after the test above that decides whether to
    // purge Type 3 glyphs.
    release_type3_fonts(ctx, doc);
    pdf_oc_state_free(ctx, doc->oc);
    pdf_drop_portfolio_schema_list(ctx, doc);
    pdf_empty_store(ctx, doc);
    pdf_lexbuf_fin(ctx, &doc->lexbuf.base);
    pdf_drop_resource_tables(ctx, doc);
    kx_drop_colorspace(ctx, doc->intent_colorspace);
    pdf_drop_page_tree(ctx, doc);
    pdf_drop_kids_index(ctx, doc);
    // The glyphs of the document's fonts go with them, but not those that clones drawing the same file still use.
    kx::attempt_cleanup(ctx, [&] { kx_purge_unheld_glyphs(ctx); });
}

// This pointer is also the mark by which pdf_specifics recognises a PDF document, so both places
// have to use the same one.
constexpr auto count_pages_slot = pdf::slot<kx_document, pdf_count_pages>;

kx_page *load_page_slot(kx_context *ctx, kx_document *doc, int number)
{
    return pdf_load_page(ctx, static_cast<pdf_document *>(doc), number);
}

kx::Ref<pdf_document> pdf_document_alloc(kx_context *ctx, kx_stream *file)
{
    kx::Ref doc{ctx, static_cast<pdf_document *>(kx_new_document_of_size(ctx, sizeof(pdf_document)))};
    doc->drop_document = pdf::slot<kx_document, pdf_document_destroy>;
    doc->needs_password = pdf::slot<kx_document, pdf_needs_password>;
    doc->authenticate_password = pdf::slot<kx_document, pdf_authenticate_password>;
    doc->has_permission = pdf::slot<kx_document, pdf_has_permission>;
    doc->load_outline = pdf::slot<kx_document, pdf_load_outline>;
    doc->resolve_link = pdf::slot<kx_document, pdf_resolve_link>;
    doc->count_pages = count_pages_slot;
    doc->load_page = load_page_slot;
    doc->lookup_metadata = pdf::slot<kx_document, pdf_lookup_metadata>;
    doc->output_intent = pdf::slot<kx_document, pdf_document_output_intent>;
    pdf_lexbuf_init(ctx, &doc->lexbuf.base, PDF_LEXBUF_LARGE);
    // The document takes a reference of its own, and the caller keeps and drops its own
    // separately.
    doc->file = kx_keep_stream(ctx, file);
    return doc;
}

/// Adds a dictionary as a new object, and returns the reference to it that it puts into `dict`.
pdf_obj *add_typed_dict(kx_context *ctx, pdf_document *doc, pdf_obj *dict, pdf_obj *key, pdf_obj *type)
{
    pdf_dict_put_drop(ctx, dict, key, pdf_add_new_dict(ctx, doc, 0));
    // The new reference was handed over to `dict` above, so this one is borrowed: callers must not
    // drop it, and it lasts only while `dict` holds it.
    pdf_obj *added = pdf_dict_get(ctx, dict, key);
    pdf_dict_put(ctx, added, PDF_NAME(Type), type);
    return added;
}

// Returns the length of the whole description even if `size` cuts it short, so that a caller can
// tell how much room it needs.
size_t describe_encryption(kx_context *ctx, pdf_document *doc, char *buf, size_t size)
{
    if (!doc->crypt)
        return kx_strlcpy(buf, "None", size);
    return kx_snprintf(buf, size, "Standard V%d R%d %d-bit %s", pdf_crypt_version(ctx, doc),
                       pdf_crypt_revision(ctx, doc), pdf_crypt_length(ctx, doc), pdf_crypt_method(ctx, doc));
}

constexpr const char *extensions[] = {"pdf", "pclm", "ai", nullptr};
constexpr const char *mimetypes[] = {"application/pdf", "application/PCLm", nullptr};

} // namespace

// The lambdas are needed because a function returning pdf_document * does not convert to a pointer
// to one returning kx_document *. With constinit the table is ready before any dynamic
// initialisation runs.
constinit const kx_document_handler pdf_document_handler = {
    .open = [](kx_context *ctx, const char *filename) -> kx_document * { return pdf_open_document(ctx, filename); },
    .open_with_stream = [](kx_context *ctx, kx_stream *stream) -> kx_document * {
        return pdf_open_document_with_stream(ctx, stream);
    },
    .extensions = extensions,
    .mimetypes = mimetypes,
};

pdf_document *pdf_open_document_with_stream(kx_context *ctx, kx_stream *stream)
{
    // The cross-reference table is found from the end of the file, so there is nothing to read without seeking.
    if (stream && !stream->seek)
        kx_throw(ctx, KX_ERROR_GENERIC, "cannot open a PDF from a stream that cannot seek");
    kx::Ref doc = pdf_document_alloc(ctx, stream);
    pdf_read_document_structure(ctx, doc.get());
    return doc.release();
}

int64_t pdf::take_in(kx_context *ctx, kx_stream *stream, int64_t offset, int64_t length, kx_sha256 &sha)
{
    constexpr size_t block_size = 16384;
    kx_seek(ctx, stream, offset, SEEK_SET);
    int64_t count = 0;
    unsigned char block[block_size];
    while (count < length) {
        // A length of 40000 is read as 16384, 16384 and 7232 bytes. A short read merely leads to
        // another, and only a read of nothing ends the loop early, with a count below `length`.
        // The stream is left where reading stopped.
        const size_t wanted = static_cast<size_t>(std::min<int64_t>(length - count, block_size));
        const size_t got = kx_read(ctx, stream, block, wanted);
        if (got == 0)
            break;
        kx_sha256_update(&sha, block, got);
        count += static_cast<int64_t>(got);
    }
    return count;
}

pdf::SavedDigest pdf::digest_of(const kx_sha256 &sha)
{
    // Finishing a SHA-256 alters its state, so it is done on a copy and the caller's can take in
    // more.
    kx_sha256 copy = sha;
    SavedDigest digest;
    kx_sha256_final(&copy, digest.data());
    return digest;
}

void pdf::remember_saved_bytes(pdf_saved_bytes &saved, int64_t length, const kx_sha256 *sha)
{
    // The assignment resets every member, so no digest of an earlier save survives. Without `sha`
    // the digest is zero bytes, and `has_digest` has to be checked before using it.
    saved = {.is_known = true, .has_digest = sha != nullptr, .length = length};
    if (sha)
        std::ranges::copy(digest_of(*sha), saved.digest);
}

void pdf_measure_read_bytes(kx_context *ctx, pdf_document *doc)
{
    if (!doc->file)
        return;
    // A stream that does not tell its length leaves `stream_length` at 0, and then `file_end`
    // decides: the larger of 5000 and 0 is 5000.
    const int64_t length = std::max(doc->file_end, doc->stream_length);
    kx_sha256 sha;
    kx_sha256_init(&sha);
    pdf::take_in(ctx, doc->file, 0, length, sha);
    pdf::remember_saved_bytes(doc->saved_bytes, length, &sha);
}

pdf_document *pdf_open_document(kx_context *ctx, const char *filename)
{
    // This reference goes at the end of the function, on failure too. The opened document lives on
    // with the one it took itself.
    const kx::Ref file{ctx, kx_open_file(ctx, filename)};
    return pdf_open_document_with_stream(ctx, file.get());
}

pdf_document *pdf_create_document(kx_context *ctx)
{
    kx::Ref doc = pdf_document_alloc(ctx, nullptr);
    doc->version = new_document_version;
    // There is no file to read a catalog from, so it counts as read.
    doc->catalog_read = true;
    // Number 0 is reserved in a PDF, so its entry is made first and the two dictionaries below
    // become objects 1 and 2.
    pdf_get_populating_xref_entry(ctx, doc.get(), 0);

    pdf::Obj trailer{ctx, pdf_new_dict(ctx, doc.get(), 0)};
    // Size is one more than the highest object number: 0, 1 and 2 make 3. Adding another object
    // here would mean raising it.
    pdf_dict_put_int(ctx, trailer.get(), PDF_NAME(Size), 3);
    pdf_obj *catalog = add_typed_dict(ctx, doc.get(), trailer.get(), PDF_NAME(Root), PDF_NAME(Catalog));
    pdf_obj *pages = add_typed_dict(ctx, doc.get(), catalog, PDF_NAME(Pages), PDF_NAME(Pages));
    pdf_dict_put_int(ctx, pages, PDF_NAME(Count), 0);
    pdf_dict_put_array(ctx, pages, PDF_NAME(Kids), 0);
    // The section takes over the trailer. Until this line `trailer` owns it and drops it if a step
    // above throws.
    doc->sections[0].trailer = trailer.release();
    return doc.release();
}

pdf_document *pdf_keep_document(kx_context *ctx, pdf_document *doc)
{
    return static_cast<pdf_document *>(kx_keep_document(ctx, doc));
}

void pdf_drop_document(kx_context *ctx, pdf_document *doc)
{
    kx_drop_document(ctx, doc);
}

int pdf_lookup_metadata(kx_context *ctx, pdf_document *doc, const char *key, char *buf, int size)
{
    constexpr std::string_view info_prefix = "info:";
    // A null buffer or a negative size becomes room for nothing, and the result still tells the
    // length of the text. A result not below `size` therefore means that the text was cut.
    const size_t room = buf ? std::max(size, 0) : 0;
    const std::string_view wanted = key;
    // The version is stored times ten, so 17 is split into 1 and 7 and gives "PDF 1.7".
    if (wanted == KX_META_FORMAT)
        return kx::saturate<int>(kx_snprintf(buf, room, "PDF %d.%d", doc->version / 10, doc->version % 10));
    if (wanted == KX_META_ENCRYPTION)
        return kx::saturate<int>(describe_encryption(ctx, doc, buf, room));
    if (!wanted.starts_with(info_prefix))
        return -1;

    pdf_obj *info = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Info));
    // Skipping the five characters of the prefix turns "info:Title" into the key Title. An entry
    // that is not there gives -1, like an unknown key.
    pdf_obj *value = pdf_dict_gets(ctx, info, key + info_prefix.size());
    return value ? kx::saturate<int>(kx_strlcpy(buf, pdf_to_text_string(ctx, value), room)) : -1;
}

pdf_document *pdf_specifics(kx_context *, kx_document *doc)
{
    // The downcast is valid only for documents from pdf_document_alloc, and the slot tells them
    // apart without run-time type information. Null and documents of other formats give null, so
    // callers have to test the result.
    return doc && doc->count_pages == count_pages_slot ? static_cast<pdf_document *>(doc) : nullptr;
}

pdf_document *pdf_document_from_kx_document(kx_context *ctx, kx_document *doc)
{
    return pdf_specifics(ctx, doc);
}

pdf_annot *pdf_annot_from_kx_annot(kx_context *, kx_annot *annot)
{
    // The same kind of test as in pdf_specifics, with the slot for an annotation's bounds as the
    // mark.
    return annot && annot->bound_annot == pdf_bound_annot_slot ? static_cast<pdf_annot *>(annot) : nullptr;
}
