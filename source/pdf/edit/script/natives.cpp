/*
 * Helpers with which the script objects define their members, read their arguments and reach the
 * library. The define functions expect the object on top of the stack and leave it there, so calls
 * can follow one another.
 */
#include "pdf/edit/script/natives.h"

#include <cstring>

namespace pdf {
namespace {

// "app.alert" gives "alert". The name must contain a dot, as a failed search is not checked for.
const char *member_name(const char *name)
{
    return std::strchr(name, '.') + 1;
}

} // namespace

void call_library(scr_state *state, kx::FunctionRef<void(kx_context *, pdf_document *)> body)
{
    const pdf_js &js = bridge_of(state);
    // The error comes back as a value, with the library's frames already left, and only then is it
    // thrown as a script error.
    if (const auto error = kx::attempt(js.ctx, [&] { body(js.ctx, js.doc); })) {
        scr_push_error(state, error.message());
        scr_throw(state);
    }
}

void define_method(scr_state *state, const char *name, scr_native_fn body, int length)
{
    scr_push_native_function(state, body, name, length);
    scr_define_property(state, -2, member_name(name), SCR_LOCKED);
}

void define_accessor(scr_state *state, const char *name, scr_native_fn getter, scr_native_fn setter)
{
    scr_push_native_function(state, getter, name, 0);
    scr_push_native_function(state, setter, name, 1);
    // Getter and setter lie above the object, hence -3.
    scr_define_accessor(state, -3, member_name(name), SCR_LOCKED);
}

void unpack_named_arguments(scr_state *state, std::initializer_list<const char *> names)
{
    if (!scr_is_object(state, 1))
        return;

    // The first value moved overwrites slot 1, so the properties are read from a copy of the
    // object on top.
    scr_push_copy(state, 1);
    int argument = 1;
    for (const char *name : names) {
        scr_get_property(state, -1, name);
        scr_move_top_to(state, argument++);
    }
    scr_pop(state, 1);
}

const char *optional_text(scr_state *state, int index)
{
    // A missing argument must not turn into the text "undefined".
    return scr_is_defined(state, index) ? scr_to_utf8(state, index) : "";
}

} // namespace pdf
