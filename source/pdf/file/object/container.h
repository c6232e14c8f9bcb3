// What the editing of arrays and of dictionaries have in common.
#pragma once

#include "pdf/file/objects.h"

namespace pdf {

/// The record that an edit applies to. Throws for an object of another kind.
pdf_obj_array &require_array(kx_context *ctx, pdf_obj *obj);
pdf_obj_dict &require_dict(kx_context *ctx, pdf_obj *obj);

/// Throws unless 0 <= index < count.
void require_index(kx_context *ctx, int index, size_t count);

} // namespace pdf

/// Comes before every change of a container: refuses an item of another document, and lets the container's document
/// record the edit. `item` is what is about to go in, and `key` the dictionary key concerned; either may be null.
void pdf_note_container_edit(kx_context *ctx, pdf_obj_container &container, pdf_obj *item, pdf_obj *key = nullptr);
