/*
 * Starts, runs and ends the script interpreter of a document. pdf_enable_js builds the bridge and
 * then runs the scripts in the document's JavaScript name tree. run_script_action takes the text
 * out of an action and hands it to pdf_js_execute, which lends the bridge the caller's context,
 * runs the text in a protected call and turns a script error into a warning. A ScopedEvent swaps
 * the event that such scripts see. Both the run and the scope hold a count on the bridge, so it
 * outlives a pdf_disable_js in their midst.
 */
#include "pdf/edit/script/bridge.h"

#include "generated/script_prelude.h"
#include "kelvo/pdf/javascript.h"
#include "kelvo/pdf/navigation.h"
#include "pdf/edit/script/natives.h"
#include "runtime/context.h"
#include "runtime/memory.h"

namespace {

// Resizes, allocates or, for size 0, frees. Failure is answered with null, since a library error
// must not pass through the interpreter's frames.
void *pdf_js_alloc(void *bridge, void *block, size_t size)
{
    kx_context *ctx = static_cast<pdf_js *>(bridge)->ctx;
    if (size != 0)
        return kx_resize_array_no_throw(ctx, block, size, 1);
    kx_free(ctx, block);
    return nullptr;
}

// The pointers stay in the event, so the caller must overwrite or discard it afterwards.
void release_event(kx_context *ctx, const pdf_js_event &event)
{
    pdf_drop_obj(ctx, event.target);
    kx_free(ctx, event.value);
}

void define_globals(scr_state *state)
{
    // `global` is the global object itself, so global.x and a global variable x are the same
    // thing.
    scr_push_global(state);
    scr_define_global(state, "global", SCR_LOCKED);
    pdf::define_app_object(state);
    pdf::define_event_object(state);
    pdf::define_field_prototype(state);
    pdf::define_document_object(state);
}

bool start_interpreter(pdf_js &js)
{
    // Creating the interpreter already allocates through the bridge, so js.ctx must be set by now.
    js.interp = scr_create(pdf_js_alloc, &js, 0);
    if (!js.interp)
        return false;
    scr_set_user_context(js.interp, &js);
    // A script stops when the run that set it off is told to.
    scr_set_stop_function(
        js.interp, [](void *bridge) { return kx::abort_requested(static_cast<pdf_js *>(bridge)->ctx); }, &js);
    // The prelude runs only once the globals are defined. Either step can raise a script error, so
    // both are run in protected form.
    return scr_run_protected(js.interp, [&] { define_globals(js.interp); }) == 0 &&
           scr_run_text(js.interp, script_prelude) == 0;
}

pdf_js *new_bridge(kx_context *ctx, pdf_document *doc)
{
    kx::Ref js{ctx, kx::make<pdf_js>(ctx)};
    // Set before anything can throw, because the Ref gives back this count on failure. On success
    // release() passes it to the caller.
    js->refs = 1;
    js->ctx = ctx;
    js->doc = doc;
    if (!start_interpreter(*js))
        kx_throw(ctx, KX_ERROR_MEMORY, "cannot initialize javascript engine"); // Its own scripts fail in no other way.
    return js.release();
}

void compile_and_run(scr_state *state, const char *script)
{
    // The interpreter reads a script in its own form of UTF-8, which the one on its stack has.
    scr_push_utf8(state, script);
    // The text belongs to the value on the stack, which must stay there until compiling is over.
    // The function or the error then lies above it, so -2 removes the text in both cases.
    const int failed = scr_compile_protected(state, "[pdf]", scr_to_text(state, -1));
    scr_remove(state, -2);
    if (failed != 0)
        scr_throw(state);
    // This is the `this` of the call: it goes on top of the function, with no arguments after it.
    scr_get_registry(state, pdf::document_class);
    scr_call(state, 0);
    scr_pop(state, 1);
}

} // namespace

void pdf_enable_js(kx_context *ctx, pdf_document *doc)
{
    if (doc->js)
        return;
    // Must be set before the loop, as run_script_action does nothing while doc->js is null.
    doc->js = new_bridge(ctx, doc);

    const pdf::Obj actions{ctx, pdf_load_name_tree(ctx, doc, PDF_NAME(JavaScript))};
    for (const auto [name, action] : pdf::entries(ctx, actions.get()))
        pdf::run_script_action(ctx, doc, action);
}

void pdf_disable_js(kx_context *ctx, pdf_document *doc)
{
    kx::replace_ref(ctx, doc->js, nullptr);
}

int pdf_js_supported(kx_context *, pdf_document *doc)
{
    return doc->js != nullptr;
}

void pdf_drop_js(kx_context *ctx, pdf_js *js)
{
    if (!kx::drop_counted(ctx, js))
        return;
    // Destroying the interpreter calls pdf_js_alloc and drop_field, which both use the bridge's
    // context. The one stored by an earlier call may be gone.
    js->ctx = ctx;
    scr_destroy(js->interp);
    release_event(ctx, js->event);
    kx::destroy(ctx, js);
}

void pdf_js_execute(kx_context *ctx, pdf_js *js, const char *script)
{
    if (!js)
        return;
    const kx::DepthGuard depth{ctx, "scripts"};
    // Declared before current_context and so destroyed after it: the old context is written back
    // while the bridge still exists.
    const auto running = kx::share(ctx, js);
    // Scripts can nest through the library, so the outer run's context is restored rather than
    // cleared.
    const kx::ScopedValue current_context{js->ctx, ctx};

    const kx::RefusalWatch refusals{ctx};
    if (scr_run_protected(js->interp, [&] { compile_and_run(js->interp, script); }) != 0) {
        kx_warn(ctx, "%s", scr_to_utf8_or_default(js->interp, -1, "Error"));
        // Only now, because the message in the warning is read from this value.
        scr_pop(js->interp, 1);
        // The script may have failed for want of memory, in itself or in a call of the library's.
        if (refusals.saw_refusal())
            kx_throw(ctx, KX_ERROR_MEMORY, "out of memory while running a script");
        // The stop function ends a script as an error too; the caller must see that as an abort
        // and not just as a warning.
        if (kx::abort_requested(ctx))
            kx_throw(ctx, KX_ERROR_ABORT, "script stopped");
    }
}

namespace pdf {

void run_script_action(kx_context *ctx, pdf_document *doc, pdf_obj *action)
{
    pdf_obj *source = pdf_dict_get(ctx, action, PDF_NAME(JS));
    if (!source || !doc->js)
        return;
    const auto script = kx::own(ctx, pdf_load_stream_or_string_as_utf8(ctx, source));
    pdf_js_execute(ctx, doc->js, script.get());
}

// The outer event moves into outer_ with its ownership. The copy of the value is made first: if
// that throws, js->event is still the outer one and nothing has been kept. The bridge must not be
// null.
ScopedEvent::ScopedEvent(kx_context *ctx, pdf_js *js, pdf_obj *target, const char *value)
    : ctx_{ctx}, js_{kx::share(ctx, js)}, outer_{js->event}
{
    char *copy = kx::copy_string(ctx, value);
    js->event = {.target = pdf_keep_obj(ctx, target), .value = copy, .rc = 1};
}

// Scopes must end in the reverse order of their making, or a wrong event would be put back.
ScopedEvent::~ScopedEvent()
{
    release_event(ctx_, std::exchange(js_->event, outer_));
}

} // namespace pdf
