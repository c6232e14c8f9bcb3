// Reading the cross-reference sections of a file (ISO 32000-1, 7.5.4 to 7.5.8).
#pragma once

#include "pdf/file/document.h"

/// Finds startxref, appends all the sections from there to the document's, and checks the result.
void pdf_load_xref_tables(kx_context *ctx, pdf_document *doc);

/// Appends the section at `offset`, and with `follow_prev` the older ones too.
void pdf_read_xref_chain(kx_context *ctx, pdf_document *doc, int64_t offset, bool follow_prev);

/// Each reads one of the two forms from the file's position into the oldest section, leaving alone the numbers that it
/// describes already, and returns the trailer.
pdf::Obj pdf_read_classic_table(kx_context *ctx, pdf_document *doc);
pdf::Obj pdf_read_xref_stream(kx_context *ctx, pdf_document *doc);

/// Checks a run of numbers and makes the oldest section cover it.
void pdf_xref_section_range(kx_context *ctx, pdf_document *doc, int first, int count);

/// Forgets all sections, so that reading can start afresh.
void pdf_discard_xref(kx_context *ctx, pdf_document *doc);
