// The host's operations on the value stack.
#include "script/core/conversions.h"
#include "script/core/state.h"
#include "script/text/text.h"

namespace {

scr_value *frame_slot(scr_state *state, int index)
{
    const std::ptrdiff_t size = state->top - state->bottom;
    if (index >= size || index < -size)
        scr_raise_error(state, "stack error!");
    return (index < 0 ? state->top : state->bottom) + index;
}

} // namespace

void scr_push_undefined(scr_state *state)
{
    scr_push_value(state, scr_value::undefined());
}

void scr_push_null(scr_state *state)
{
    scr_push_value(state, scr_value::null());
}

void scr_push_boolean(scr_state *state, bool value)
{
    scr_push_value(state, scr_value::boolean(value));
}

void scr_push_number(scr_state *state, double value)
{
    scr_push_value(state, scr_value::number(value));
}

void scr_push_text(scr_state *state, const char *text)
{
    scr_push_value(state, scr_text_value(state, text));
}

void scr_push_text_n(scr_state *state, const char *bytes, std::size_t size)
{
    scr_push_value(state, scr_text_value(state, scr_until_nul({bytes, size})));
}

void scr_push_literal(scr_state *state, const char *text)
{
    scr_push_value(state, scr_value::literal(text));
}

void scr_push_char(scr_state *state, char16_t character)
{
    scr_push_value(state, character ? scr_char_value(character) : scr_value::undefined());
}

void scr_push_object(scr_state *state, scr_object *object)
{
    scr_push_value(state, scr_value::object(object));
}

void scr_push_copy(scr_state *state, int index)
{
    scr_push_value(state, state->value_at(index));
}

void scr_push_global(scr_state *state)
{
    scr_push_object(state, state->global);
}

void scr_push_current_function(scr_state *state)
{
    scr_push_value(state, state->trace_depth > 0 ? state->bottom[-1] : scr_value::undefined());
}

bool scr_is_defined(scr_state *state, int index)
{
    return !scr_is_undefined(state, index);
}

bool scr_is_undefined(scr_state *state, int index)
{
    return state->value_at(index).is_undefined();
}

bool scr_is_null(scr_state *state, int index)
{
    return state->value_at(index).is_null();
}

bool scr_is_object(scr_state *state, int index)
{
    return state->value_at(index).is_object();
}

bool scr_is_array(scr_state *state, int index)
{
    return scr_object_of_class(state->value_at(index), SCR_CLASS_ARRAY) != nullptr;
}

bool scr_is_callable(scr_state *state, int index)
{
    return scr_value_is_callable(state->value_at(index));
}

const char *scr_typeof(scr_state *state)
{
    const scr_value &value = state->value_at(-1);
    if (value.is_undefined())
        return "undefined";
    if (value.is_boolean())
        return "boolean";
    if (value.is_number())
        return "number";
    if (value.is_text())
        return "string";
    return scr_value_is_callable(value) && value.as_object()->type != SCR_CLASS_SCRIPT ? "function" : "object";
}

bool scr_to_boolean(scr_state *state, int index)
{
    return scr_value_to_boolean(state->value_at(index));
}

double scr_to_number(scr_state *state, int index)
{
    return scr_value_to_number(state, state->value_at(index));
}

int scr_to_integer(scr_state *state, int index)
{
    return scr_double_to_int(scr_to_number(state, index));
}

std::int32_t scr_to_int32(scr_state *state, int index)
{
    return scr_double_to_int32(scr_to_number(state, index));
}

std::uint32_t scr_to_uint32(scr_state *state, int index)
{
    return static_cast<std::uint32_t>(scr_to_int32(state, index));
}

const char *scr_to_text(scr_state *state, int index)
{
    return scr_value_to_text(state, state->value_at(index)).data();
}

const char *scr_to_text_or_default(scr_state *state, int index, const char *fallback)
{
    const char *text = fallback;
    scr_value *const top = state->top;
    if (scr_run_protected(state, [&] { text = scr_to_text(state, index); }))
        state->top = top;
    return text;
}

scr_object *scr_to_callable_or_null(scr_state *state, int index)
{
    const scr_value &value = state->value_at(index);
    if (value.is_nullish())
        return nullptr;
    if (!scr_value_is_callable(value))
        scr_raise_type_error(state, "not a function");
    return value.as_object();
}

void *scr_get_userdata(scr_state *state, int index, const char *tag)
{
    const scr_object *object = scr_object_of_class(state->value_at(index), SCR_CLASS_USERDATA);
    if (!object || std::strcmp(object->user.tag, tag) != 0)
        scr_raise_type_error(state, "not a %s", tag);
    return object->user.data;
}

void scr_pop(scr_state *state, int count)
{
    if (count < 0 || count > state->top - state->bottom) {
        state->top = state->bottom;
        scr_raise_error(state, "stack underflow!");
    }
    state->drop(count);
}

void scr_move_top_to(scr_state *state, int index)
{
    scr_value *slot = frame_slot(state, index);
    *slot = state->pop();
}

void scr_remove(scr_state *state, int index)
{
    scr_value *slot = frame_slot(state, index);
    std::copy(slot + 1, state->top, slot);
    state->drop();
}

void scr_rotate(scr_state *state, int count)
{
    if (count <= 1)
        return;
    scr_value *slot = frame_slot(state, -count);
    const scr_value moved = state->peek();
    std::copy_backward(slot, state->top - 1, state->top);
    *slot = moved;
}
