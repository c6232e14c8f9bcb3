// Walking a name tree.
#pragma once

#include "pdf/file/objects.h"
#include "support/function_ref.h"

namespace pdf {

/// Receives a key, which is a direct string or name, and its value.
using NameVisitor = kx::FunctionRef<void(pdf_obj *key, pdf_obj *value)>;

/// Visits the pairs under `root` in the order of the tree. What the tree names twice is entered once.
void for_each_name(kx_context *ctx, pdf_obj *root, NameVisitor visit);

} // namespace pdf
