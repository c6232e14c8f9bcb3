// What the two halves of a portfolio, its schema and its entries, need of each other.
#pragma once

#include "pdf/file/document.h"

namespace pdf {

/// The fields of the schema in order, read when they have not been. Throws "Bad <function> call" without a document.
kx::Array<pdf_portfolio_field> &portfolio_fields(kx_context *ctx, pdf_document *doc, const char *function);

/// Removes the value of the field `key` from every entry.
void delete_portfolio_values(kx_context *ctx, pdf_document *doc, pdf_obj *key);

} // namespace pdf
