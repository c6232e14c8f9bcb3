// What links and outlines have in common.
#pragma once

#include "kelvo/pdf/navigation.h"
#include "pdf/file/document.h"

namespace pdf {

/// The target of a link annotation or outline item, from its Dest or else from `action`; null when it has none.
kx::Owned<char> target_of(kx_context *ctx, pdf_document *doc, pdf_obj *dict, pdf_obj *action, int page_number);

/// Whether a URI begins with a scheme (RFC 3986, 3.1).
bool is_absolute_uri(kx_context *ctx, const char *uri);

} // namespace pdf
