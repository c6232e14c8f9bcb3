// Writing cross-reference tables and streams, and trailers (ISO 32000-1, 7.5.4, 7.5.5 and 7.5.8).
#pragma once

#include "pdf/edit/save/state.h"

namespace pdf {

/// A trailer that has only its Size.
Obj new_trailer(kx_context *ctx, pdf_document *doc, int size);

/// Copies the entries that every reader of the file needs: Info, Root, ID and Encrypt.
void copy_document_keys(kx_context *ctx, pdf_obj *from, pdf_obj *to);

/// How far into a table of one subsection the white space before its first row lies.
int64_t offset_of_first_row(XrefRows rows);

} // namespace pdf

/// Writes a table with a subsection for each run of numbers, the trailer, and the end of the file.
void pdf_save_xref_table(kx_context *ctx, pdf_write_state &state, pdf::XrefRows rows, pdf_obj *trailer,
                         int64_t startxref);

/// The same as a stream, whose own row is the last. It takes the document's keys and Prev from `trailer`.
void pdf_save_xref_stream(kx_context *ctx, pdf_write_state &state, pdf::XrefRows rows, pdf_obj *trailer);
