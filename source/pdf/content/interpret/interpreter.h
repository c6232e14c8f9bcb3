// The interpreter as other code of the library uses it.
#pragma once

#include "kelvo/pdf/processor.h"

namespace pdf {

/// The values of a pattern's PatternType.
enum PatternType { tiling_pattern = 1, shading_pattern = 2 };

/// pdf_process_contents, which also answers whether the processor has had all of the stream that makes sense: false
/// after an abort, after data that has not arrived or could not be read or decoded, and after any error other than one
/// of syntax.
bool process_contents(kx_context *ctx, pdf_processor *proc, pdf_document *doc, pdf_obj *resources, pdf_obj *contents,
                      kx_progress *progress);

} // namespace pdf
