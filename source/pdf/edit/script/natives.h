// What the objects that scripts see have in common.
//
// Script errors and library errors travel in different ways, and neither may cross the other's frames. So a native
// function first converts its arguments, then calls the library inside call_library, and then pushes its result.
// Texts cross in the library's UTF-8 both ways, through scr_to_utf8 and scr_push_utf8, never as the interpreter keeps
// them.
#pragma once

#include "pdf/edit/script/bridge.h"
#include "runtime/error.h"
#include "script/script.h"

namespace pdf {

/// The names under which the registry keeps the prototype of fields and the document object.
inline constexpr const char *field_class = "Field";
inline constexpr const char *document_class = "Doc";

void define_app_object(scr_state *state);
void define_event_object(scr_state *state);
void define_field_prototype(scr_state *state);
void define_document_object(scr_state *state);

/// Pushes a new Field object that keeps `field`, which may be null.
void push_field(scr_state *state, pdf_obj *field);

inline pdf_js &bridge_of(scr_state *state)
{
    return *static_cast<pdf_js *>(scr_get_user_context(state));
}

/// Runs `body` and turns what it throws into a script Error. It may enter the interpreter only by protected calls.
void call_library(scr_state *state, kx::FunctionRef<void(kx_context *, pdf_document *)> body);

/// Calls a library function that takes the context and the document first, and returns its result.
template <class Result, class... Parameters, class... Arguments>
Result call_library(scr_state *state, Result (*function)(kx_context *, pdf_document *, Parameters...),
                    Arguments &&...arguments)
{
    if constexpr (std::is_void_v<Result>) {
        call_library(state, [&](kx_context *ctx, pdf_document *doc) { function(ctx, doc, arguments...); });
    } else {
        Result result{};
        call_library(state, [&](kx_context *ctx, pdf_document *doc) { result = function(ctx, doc, arguments...); });
        return result;
    }
}

/// These add to the object on top of the stack, under the part of `name` after its dot.
void define_method(scr_state *state, const char *name, scr_native_fn body, int length);
void define_accessor(scr_state *state, const char *name, scr_native_fn getter, scr_native_fn setter);

/// When the first argument is an object, its properties of these names take the place of the arguments.
void unpack_named_arguments(scr_state *state, std::initializer_list<const char *> names);

/// An argument as UTF-8 text; empty when it is missing.
const char *optional_text(scr_state *state, int index);

} // namespace pdf
