// Boolean: ECMA-262 5.1, 15.6.
#include "script/builtins/library.h"

namespace {

void boolean_call(scr_state *state)
{
    scr_push_boolean(state, scr_to_boolean(state, 1));
}

void boolean_construct(scr_state *state)
{
    scr_push_as_object(state, scr_value::boolean(scr_to_boolean(state, 1)));
}

void boolean_value_of(scr_state *state)
{
    scr_push_value(state, scr_this_primitive(state, SCR_CLASS_BOOLEAN, "boolean"));
}

void boolean_to_string(scr_state *state)
{
    boolean_value_of(state);
    scr_push_literal(state, scr_to_text(state, -1));
}

constexpr scr_method methods[] = {
    {"Boolean.prototype.toString", boolean_to_string, 0},
    {"Boolean.prototype.valueOf", boolean_value_of, 0},
};

} // namespace

void scr_init_boolean(scr_state *state)
{
    scr_define_class(state, state->prototypes.boolean, {"Boolean", 1, boolean_call, boolean_construct, methods});
}
