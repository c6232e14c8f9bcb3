// Deciding which objects a full save writes, and under which numbers.
#pragma once

#include "pdf/edit/save/state.h"

namespace pdf {

/// For each object number the one that it is to have, or 0 to drop it. Of several that get the same, the lowest stays.
using Numbering = kx::Vector<int>;

} // namespace pdf

/// Keeps, under their own numbers, the objects that the trailer leads to, and leaves them cached. References to missing
/// objects become null, and the lengths of streams direct. An object that cannot be loaded throws, or with
/// continue_on_error counts as an error and as missing.
pdf::Numbering pdf_save_mark_reachable(kx_context *ctx, const pdf_write_state &state);

/// Gives each kept object the number of the lowest one that equals it.
void pdf_save_merge_duplicates(kx_context *ctx, pdf_document *doc, pdf::Numbering &numbering, bool streams_too);

/// Closes the gaps, keeping the order. Returns one more than the highest new number.
int pdf_save_compact(pdf::Numbering &numbering);

/// Applies a numbering of cached objects to the document, which then has `count` numbers. Does all or nothing.
void pdf_save_renumber(kx_context *ctx, pdf_document *doc, const pdf::Numbering &numbering, int count);
