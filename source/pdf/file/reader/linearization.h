// Reading a linearized file while it arrives (ISO 32000-1, Annex F).
//
// The section at the front of the file describes the first page. Other objects are entered into it as reading forward
// passes them or as the hint tables lead to them, until the end of the file brings the whole cross-reference.
#pragma once

#include "pdf/file/document.h"

/// What the hint stream tells. Empty when it is unread or malformed.
struct pdf_hints {
    kx::Array<int> page_objects; // The number of each page's object.
    kx::Array<int64_t> offsets;  // By object number, for the first objects of pages and of shared groups; else 0.

    void release(kx_context *ctx)
    {
        page_objects.release(ctx);
        offsets.release(ctx);
    }

    /// Ignores a number that the table does not cover.
    void set_offset(int64_t num, int64_t offset)
    {
        if (num >= 0 && num < offsets.count())
            offsets[static_cast<size_t>(num)] = offset;
    }
};

struct pdf_linearization {
    int first_page_num;
    kx::Array<pdf_obj *> page_refs; // Null where the page has not been found.
    int pages_seen;                 // By reading forward.
    int64_t hint_offset;
    int64_t hint_length;
    bool hints_loaded; // Or tried in vain.
    pdf_hints hints;
    bool busy; // Reading forward or by the hints, which must not start again from within.
};

/// Reads the linearization dictionary, at the file's position, and the first page's section. Answers false, having
/// left no sections, when the file cannot be read that way.
bool pdf_read_linearization(kx_context *ctx, pdf_document *doc);
void pdf_drop_linearization(kx_context *ctx, pdf_linearization *linearization);

/// Looks for an object that no section describes in what has arrived so far.
void pdf_search_arriving_file(kx_context *ctx, pdf_document *doc, int num);

/// Fills the document's hints from its hint stream, the object `num`. Throws when that is malformed.
void pdf_read_hint_tables(kx_context *ctx, pdf_document *doc, int num);
