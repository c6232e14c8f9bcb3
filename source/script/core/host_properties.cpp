// The host's operations on properties, the registry and the global object.
#include "script/core/state.h"

namespace {

scr_object *object_at(scr_state *state, int index)
{
    return scr_to_object(state, state->value_at(index));
}

scr_key element_key(scr_state *state, int element)
{
    // Only an element from 0 up has an index key. A negative one, such as -1, becomes a key the
    // way a script value does.
    if (element >= 0)
        return scr_index_key(element);
    scr_push_number(state, element);
    const scr_key key = scr_value_to_key(state, state->peek());
    // Dropping the number restores the height of the stack, so a negative index of the caller
    // means the same slot as before.
    state->drop();
    return key;
}

void assign_and_pop(scr_state *state, scr_object *object, scr_key key)
{
    // The value to store is the top of the stack. In an empty frame that slot belongs to the
    // caller's frame, so nothing is put.
    if (state->top > state->bottom)
        scr_object_put(state, object, key);
    scr_pop(state, 1);
}

void define_and_pop(scr_state *state, scr_object *object, const char *name, int flags)
{
    // The value is popped only after the definition, which reads it through a pointer to its slot.
    scr_object_define(state, object, scr_make_key(state, name), flags, &state->value_at(-1));
    scr_pop(state, 1);
}

} // namespace

void scr_get_property(scr_state *state, int index, const char *name)
{
    scr_value_read(state, state->value_at(index), scr_find_key(state, name));
}

bool scr_has_property(scr_state *state, int index, const char *name)
{
    return scr_object_get(state, object_at(state, index), scr_find_key(state, name));
}

void scr_set_property(scr_state *state, int index, const char *name)
{
    // The index counts with the value still on the stack: an object just below the value is at -2.
    assign_and_pop(state, object_at(state, index), scr_make_key(state, name));
}

void scr_define_property(scr_state *state, int index, const char *name, int flags)
{
    define_and_pop(state, object_at(state, index), name, flags);
}

void scr_define_accessor(scr_state *state, int index, const char *name, int flags)
{
    scr_object *object = object_at(state, index);
    // The getter lies below the setter, so an object right beneath them has index -3. Both stay on
    // the stack, where the collector finds them, until the property is defined.
    scr_object *getter = scr_to_callable_or_null(state, -2);
    scr_object *setter = scr_to_callable_or_null(state, -1);
    scr_object_define(state, object, scr_make_key(state, name), flags, nullptr, getter, setter);
    scr_pop(state, 2);
}

int scr_get_length(scr_state *state, int index)
{
    scr_value_read(state, state->value_at(index), scr_key::length);
    const int length = scr_to_integer(state, -1);
    // The length is pushed only for the conversion, so the stack ends as it began.
    state->drop();
    return length;
}

void scr_get_index(scr_state *state, int index, int element)
{
    const scr_key key = element_key(state, element);
    scr_value_read(state, state->value_at(index), key);
}

void scr_set_index(scr_state *state, int index, int element)
{
    const scr_key key = element_key(state, element);
    assign_and_pop(state, object_at(state, index), key);
}

void scr_get_registry(scr_state *state, const char *name)
{
    scr_object_read(state, state->registry, scr_find_key(state, name));
}

void scr_set_registry(scr_state *state, const char *name)
{
    // The collector starts from the registry, so a value stored here stays alive without a stack
    // slot.
    assign_and_pop(state, state->registry, scr_make_key(state, name));
}

void scr_set_global(scr_state *state, const char *name)
{
    assign_and_pop(state, state->global, scr_make_key(state, name));
}

void scr_define_global(scr_state *state, const char *name, int flags)
{
    define_and_pop(state, state->global, name, flags);
}
