// The record of a PDF document.
#pragma once

#include "kelvo/pdf/document.h"
#include "kelvo/pdf/parse.h"
#include "kelvo/pdf/portfolio.h"
#include "pdf/file/objects.h"
#include "pdf/file/xref/xref.h"

#include <array>

struct kx_font;
struct kx_hash_table;
struct kx_sha256;
struct pdf_doc_event;
struct pdf_js;
struct pdf_kids_index;
struct pdf_linearization;
struct pdf_oc_state;

struct pdf_page_map_entry {
    int object_num;
    int page;
};

/// A field of a portfolio's schema. It keeps its three objects.
struct pdf_portfolio_field {
    pdf_obj *key;
    pdf_obj *dict;
    int sort;
    pdf_portfolio_schema info;
};

/// The bytes that an incremental save appends to: those that the document was read from, or that its last incremental
/// save left. Measured when first needed: for a file opened by name, once the save has found it unchanged since then.
struct pdf_saved_bytes {
    bool is_known;
    bool has_digest; // Not when the last save went to an output that cannot be read back.
    int64_t length;
    uint8_t digest[32]; // SHA-256.
};

struct pdf_document : kx_document {
    kx_stream *file;   // Null in a new document.
    int version;       // Times ten: 14 for PDF 1.4.
    int64_t startxref; // 0 in new and repaired documents.
    int64_t file_end;
    pdf_crypt *crypt;

    // The cross-reference.
    kx::Array<pdf_xref_section> sections;
    int incremental_count; // How many of the first sections were made in memory.
    int base_section;      // Where look-ups start and edits go: 0, except while the saver writes an older state.
    bool no_new_increments;
    bool edits_frozen; // Edits stay in the section that has the object. Set by repair and during a save, which clears
                       // it.
    bool saw_xref_stream;
    bool saw_classic_table;
    kx::Array<int> xref_index; // For every number, a section such that no newer one describes it.
    int load_depth;            // Of streams that are being loaded in order to load another,
    int nested_loads;          // and how many of them the outermost has needed so far.

    // Repair.
    bool repaired_once;
    int repaired_count; // A number below this that no section describes is free.
    kx::Array<pdf_xref_section> saved_sections;
    kx::Array<pdf_obj *> orphans;

    // Files that are still arriving.
    bool progressive;
    int64_t stream_length; // 0 when the stream does not tell.
    int64_t read_position; // Equal to stream_length once the whole cross-reference is known.
    pdf_linearization *linearization;

    // What has been learned from the catalog.
    bool catalog_read; // That has to wait for the password.
    pdf_oc_state *oc;
    kx::Array<pdf_portfolio_field> portfolio;
    kx::Array<pdf_page_map_entry> page_map; // Empty when it is not loaded.
    pdf_kids_index *kids_index;

    // Content and resources.
    kx_colorspace *intent_colorspace; // Of the output intent, once pdf_document_output_intent has loaded it.
    kx::Array<kx_font *> type3_fonts; // Kept, to be detached from the document when it goes.
    kx_hash_table *image_resources;
    kx_hash_table *font_resources;
    kx_hash_table *profile_resources; // The ICC profile streams that added images use.
    unsigned written_losses; // The kinds of content that the PDF-writing device has said it left out, one bit each.

    // Editing, forms and scripts.
    bool dirty;
    bool renumbered; // By a save. Since then all generations are 0, whatever the entries keep for decrypting.
    pdf_saved_bytes saved_bytes;
    bool resources_localised;
    bool recalculating;
    pdf_annot *focus; // Borrowed from its page.
    pdf_obj *focus_obj;
    pdf_js *js;
    void (*event_callback)(kx_context *ctx, pdf_document *doc, pdf_doc_event *event, void *user);
    void *event_user;

    pdf_lexbuf_large lexbuf; // For every parse of the file, so loading any object overwrites it.

    /// One more than the highest object number.
    int xref_bound() const { return xref_index.count(); }
    bool has_object_number(int num) const { return num > 0 && num < xref_bound(); }
    bool is_arriving() const { return read_position < stream_length; }
};

/// Reads the version and the cross-reference of a new document's file, repairing it if need be.
void pdf_read_document_structure(kx_context *ctx, pdf_document *doc);

/// Measures the bytes that the document's file holds up to where it was read, once they are all there, as the saved
/// bytes. Does nothing for a new document.
void pdf_measure_read_bytes(kx_context *ctx, pdf_document *doc);

namespace pdf {

/// Takes up to `length` bytes of a stream from `offset` on into `sha`, and returns how many there were.
int64_t take_in(kx_context *ctx, kx_stream *stream, int64_t offset, int64_t length, kx_sha256 &sha);

using SavedDigest = std::array<uint8_t, sizeof pdf_saved_bytes::digest>;

/// Of what `sha` has taken in so far; it can go on.
SavedDigest digest_of(const kx_sha256 &sha);

/// Sets `saved` to bytes of a length, and of the digest of what `sha` has taken in, unless it is null.
void remember_saved_bytes(pdf_saved_bytes &saved, int64_t length, const kx_sha256 *sha);

} // namespace pdf

/// Completes the opening of a document, once its objects can be decrypted.
void pdf_read_catalog(kx_context *ctx, pdf_document *doc);

void pdf_drop_portfolio_schema_list(kx_context *ctx, pdf_document *doc);
