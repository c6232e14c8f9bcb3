// A document's script interpreter, and the event through which the scripts of a field see and change its value.
#pragma once

#include "pdf/file/document.h"
#include "pdf/file/later_layers.h"

struct scr_state;

struct pdf_js_event {
    pdf_obj *target; // The field, or null. Owned, as is the value.
    char *value;     // UTF-8, or null.
    int rc;          // Scripts set it to 0 to refuse the value.
};

/// Counted, so that a script can finish even if the host disables scripts from inside its event callback.
struct pdf_js {
    int refs;
    kx_context *ctx; // Of the library call under way, for the interpreter's callbacks. Not valid between calls.
    pdf_document *doc;
    pdf_js_event event;
    scr_state *interp;
};

KX_COUNTED_BY(pdf_js, kx::keep_counted, pdf_drop_js)

/// Runs a script with the document as `this`. Its errors become warnings, but for running out of memory, which throws
/// KX_ERROR_MEMORY. A null bridge does nothing.
void pdf_js_execute(kx_context *ctx, pdf_js *js, const char *script);

namespace pdf {

/// Runs the script of a JavaScript action, if scripts are enabled.
void run_script_action(kx_context *ctx, pdf_document *doc, pdf_obj *action);

/// Makes a new event the current one until the end of the scope: scripts can set off the scripts of other fields.
class [[nodiscard]] ScopedEvent : kx::Pinned {
public:
    ScopedEvent(kx_context *ctx, pdf_js *js, pdf_obj *target, const char *value);
    ~ScopedEvent();

    const pdf_js_event &event() const { return js_->event; }

private:
    kx_context *ctx_;
    kx::Ref<pdf_js> js_;
    pdf_js_event outer_;
};

} // namespace pdf
