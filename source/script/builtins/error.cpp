// Error and its six kinds: ECMA-262 5.1, 15.11.
#include "script/builtins/library.h"
#include "script/core/errors.h"

namespace {

template <scr_error_kind kind>
void scr_error_constructor(scr_state *state)
{
    constexpr int own_call = 1;
    scr_new_error(state, kind, scr_is_defined(state, 1) ? scr_to_text(state, 1) : nullptr, own_call);
}

// Leaves what it read on the stack, which keeps the text alive.
std::string_view property_text(scr_state *state, const char *name, std::string_view fallback)
{
    return scr_has_property(state, 0, name) ? scr_to_text(state, -1) : fallback;
}

void error_to_string(scr_state *state)
{
    scr_require_object(state, 0);
    const std::string_view name = property_text(state, "name", "Error");
    const std::string_view message = property_text(state, "message", "");

    scr_text_buffer text{state};
    text.append(name);
    if (!name.empty() && !message.empty())
        text.append(": ");
    text.append(message);
    text.push();
}

constexpr scr_method methods[] = {{"Error.prototype.toString", error_to_string, 0}};

template <scr_error_kind kind>
constexpr scr_builtin_class error_class(const char *name, std::span<const scr_method> own_methods = {})
{
    return {name, 1, scr_error_constructor<kind>, scr_error_constructor<kind>, own_methods};
}

constexpr scr_builtin_class scr_error_kinds[SCR_ERROR_KIND_COUNT] = {
    error_class<SCR_ERROR>("Error", methods),     error_class<SCR_EVAL_ERROR>("EvalError"),
    error_class<SCR_RANGE_ERROR>("RangeError"),   error_class<SCR_REFERENCE_ERROR>("ReferenceError"),
    error_class<SCR_SYNTAX_ERROR>("SyntaxError"), error_class<SCR_TYPE_ERROR>("TypeError"),
    error_class<SCR_URI_ERROR>("URIError"),
};

void define_text(scr_state *state, scr_object *prototype, std::string_view name, const char *text)
{
    scr_insert_property(state, prototype, scr_make_key(state, name), scr_value::literal(text), SCR_NOT_ENUMERABLE);
}

} // namespace

void scr_init_errors(scr_state *state)
{
    define_text(state, state->prototypes.errors[SCR_ERROR], "message", "an error has occurred");
    for (int kind = 0; kind < SCR_ERROR_KIND_COUNT; ++kind) {
        define_text(state, state->prototypes.errors[kind], "name", scr_error_kinds[kind].name);
        scr_define_class(state, state->prototypes.errors[kind], scr_error_kinds[kind]);
    }
}
