// Running page counts over the long Kids arrays of the page tree, so that going through all the pages of a flat tree
// does not take quadratic time, and the count of all pages where the root's own cannot be believed. They are made as
// far as they are needed, and forgotten when an edit could change them.
#pragma once

#include "pdf/file/document.h"
#include "support/function_ref.h"

namespace pdf {

/// The kid that a page is, or is found under.
struct KidPosition {
    int index;
    int64_t pages_ahead; // Under the kids before it.
    bool is_node;
};

/// Finds the kid of `node` for the page that has `skip` pages of that node ahead of it.
std::optional<KidPosition> find_kid(kx_context *ctx, pdf_document *doc, pdf_obj *node, int64_t skip);

/// The pages under `root`, counted kid by kid. A node met again is not counted again.
int count_leaves(kx_context *ctx, pdf_document *doc, pdf_obj *root);

/// Runs `edit`, which adds or removes the kid `index` of `node` and corrects the counts above it, without losing what
/// is known about the kids before that one.
void edit_kids(kx_context *ctx, pdf_document *doc, pdf_obj *node, int index, kx::FunctionRef<void()> edit);

} // namespace pdf

/// How many pages lie under the kids of `parent` that come before the object `kid_num`.
int64_t pdf_pages_ahead_of_kid(kx_context *ctx, pdf_document *doc, pdf_obj *parent, int kid_num);

/// Forgets the counts when they depend on the object `num`, which is about to change: under `key`, when given.
void pdf_kids_index_note_edit(kx_context *ctx, pdf_document *doc, int num, pdf_obj *key);
void pdf_drop_kids_index(kx_context *ctx, pdf_document *doc);
