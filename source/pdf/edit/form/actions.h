// The actions that run when a field is validated, calculated or formatted (ISO 32000-1, 12.6.3).
#pragma once

#include "kelvo/pdf/types.h"
#include "runtime/memory.h"

namespace pdf {

struct ActionOutcome {
    bool accepted;
    kx::Owned<char> value;
};

/// The field's action under this key of AA (borrowed). Null when it has none, and while scripts are disabled.
pdf_obj *field_action(kx_context *ctx, pdf_document *doc, pdf_obj *field, pdf_obj *trigger);

/// Runs an action from field_action, with `value` in the event that scripts see, and tells what they made of it.
ActionOutcome run_field_action(kx_context *ctx, pdf_document *doc, pdf_obj *field, pdf_obj *action, const char *value);

/// The value as it is to be shown.
kx::Owned<char> formatted_field_value(kx_context *ctx, pdf_document *doc, pdf_obj *field);

} // namespace pdf
