// What the targets that take PDF files share.
#pragma once

#include "harness.h"
#include "kelvo/pdf.h"
#include "pdf/file/page/annot.h"

namespace kx::fuzz {

/// Opens a file, and throws if it needs a password other than the empty one.
Ref<pdf_document> open_pdf(kx_context *ctx, Bytes input);

/// Visits the first pages, and tolerates a failure on each.
void for_first_pages(kx_context *ctx, pdf_document *doc, FunctionRef<void(pdf_page *)> visit);

} // namespace kx::fuzz
