// Appending a document's changes to its file (ISO 32000-1, 7.5.6).
#pragma once

#include "pdf/edit/save/state.h"

namespace pdf {

/// Throws unless the document and the options allow it.
void check_incremental_save(kx_context *ctx, const pdf_write_state &state);

/// Appends a revision for each unsaved section, oldest first. They count as saved only once all of them are.
void save_incrementally(kx_context *ctx, pdf_write_state &state);

} // namespace pdf
