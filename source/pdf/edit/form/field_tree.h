// Walking the tree of form fields, which in a damaged file need not be a tree.
#pragma once

#include "kelvo/pdf/form.h"
#include "pdf/file/document.h"
#include "support/function_ref.h"

namespace pdf {

/// The array of the top-level fields (borrowed), or null.
pdf_obj *form_fields(kx_context *ctx, pdf_document *doc);

/// Whether a field is a leaf of the tree.
bool is_widget(kx_context *ctx, pdf_obj *field);

/// Visits a field and all below it, parents first. One that `visited` knows is left out with all below it.
void for_each_field(kx_context *ctx, pdf_obj *root, Visited &visited, kx::FunctionRef<void(pdf_obj *)> visit);
void for_each_field(kx_context *ctx, pdf_obj *root, kx::FunctionRef<void(pdf_obj *)> visit);

/// The dotted name in UTF-8.
kx::Owned<char> decoded_full_name(kx_context *ctx, pdf_obj *field);

} // namespace pdf
