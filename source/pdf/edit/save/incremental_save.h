// Appending a document's changes to its file (ISO 32000-1, 7.5.6).
#pragma once

#include "pdf/edit/save/state.h"

namespace pdf {

/// Throws unless the document and the options allow it.
void check_incremental_save(kx_context *ctx, const pdf_write_state &state);

/// The bytes that an incremental save must find at its destination, measured from the document's file when they are not
/// known yet. Nothing is known of a new document.
const pdf_saved_bytes &saved_bytes(kx_context *ctx, pdf_document *doc);

/// Appends a revision for each unsaved section, oldest first. They count as saved only once all of them are. Throws
/// unless the output holds the saved bytes and nothing more.
void save_incrementally(kx_context *ctx, pdf_write_state &state);

} // namespace pdf
