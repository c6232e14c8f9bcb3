// Get, put, define and delete, including the properties that Array, String and RegExp objects compute.
#include "script/core/conversions.h"
#include "script/core/names.h"
#include "script/core/object.h"
#include "script/core/state.h"
#include "script/text/text.h"

namespace {

bool is_text_property(const scr_value &text, scr_key key)
{
    // For "abc" these are length and the indices 0 to 2; index 3 is looked up like an ordinary
    // property.
    return key == scr_key::length || (scr_is_array_index(key) && scr_key_index(key) < scr_text{text}.length());
}

bool is_class_property(const scr_object *object, scr_key key)
{
    switch (object->type) {
    case SCR_CLASS_ARRAY:
        return key == scr_key::length;
    case SCR_CLASS_STRING:
        return is_text_property(object->primitive, key);
    case SCR_CLASS_REGEXP:
        // Relies on the regexp keys being neighbours in scr_key, with source first and last_index
        // last.
        return key >= scr_key::source && key <= scr_key::last_index;
    default:
        return false;
    }
}

scr_value text_property(const scr_value &value, scr_key key)
{
    const scr_text text{value};
    if (key == scr_key::length)
        return scr_value::number(text.length());
    return scr_char_value(text.char_at(scr_key_index(key)));
}

scr_value regexp_property(const scr_regexp_data &regexp, scr_key key)
{
    switch (key) {
    case scr_key::source:
        return regexp.source;
    case scr_key::global:
        return scr_value::boolean(regexp.flags & SCR_REGEXP_GLOBAL);
    case scr_key::ignore_case:
        return scr_value::boolean(regexp.flags & SCR_REGEXP_IGNORE_CASE);
    case scr_key::multiline:
        return scr_value::boolean(regexp.flags & SCR_REGEXP_MULTILINE);
    // Takes whatever key is left, which is last_index as long as is_class_property has let the key
    // through.
    default:
        return scr_value::number(regexp.last_index);
    }
}

// Call this only after is_class_property has returned true: the default case reads the object as a
// regexp without checking its class.
scr_value class_property(const scr_object *object, scr_key key)
{
    switch (object->type) {
    case SCR_CLASS_ARRAY:
        return scr_value::number(object->length);
    case SCR_CLASS_STRING:
        return text_property(object->primitive, key);
    default:
        return regexp_property(object->regexp, key);
    }
}

// Returns normally outside strict mode, where the refused change is silently dropped, so callers
// must not go on as if it had been made.
void refuse(scr_state *state, scr_key key, const char *reason)
{
    if (state->strict)
        scr_raise_type_error(state, "'%s' is %s", scr_key_text{state, key}.c_str(), reason);
}

void scr_cut_array_length(scr_object *array, int length)
{
    // Cutting length 5 to 2 removes the elements from index 2 up and keeps 0 and 1. Growing the
    // length adds no elements.
    if (length < array->length)
        array->properties.remove_elements(length, std::max(SCR_MAX_ARRAY_INDEX, array->length - 1));
    array->length = length;
}

// Converts a copy, because the top value is also the value of the assignment expression.
double assigned_number(scr_state *state)
{
    if (state->peek().is_number())
        return state->peek().as_number();
    // After a.length = "3" the length is 3, but the expression still yields the text "3". The copy
    // takes the conversion and is dropped again.
    scr_push_value(state, state->peek());
    const double number = scr_value_to_number(state, state->peek());
    state->drop();
    return number;
}

void put_class_property(scr_state *state, scr_object *object, scr_key key)
{
    if (object->type == SCR_CLASS_ARRAY) {
        const double number = assigned_number(state);
        const int length = scr_double_to_int(number);
        // A number that does not survive the trip through int is refused: 2.5, NaN and 3e9 all
        // differ from their converted value. Negative whole numbers need the second test.
        if (length != number || length < 0)
            scr_raise_range_error(state, "array length");
        scr_cut_array_length(object, length);
    } else if (key == scr_key::last_index) {
        object->regexp.last_index = scr_double_to_int(assigned_number(state));
    } else {
        // Reached for the length and characters of a string object and for the source and flags of
        // a regexp.
        refuse(state, key, "read-only");
    }
}

// Returns null only for a non-extensible object outside strict mode, so callers have to test the
// result.
scr_property *add_property(scr_state *state, scr_object *object, scr_key key)
{
    if (object->extensible)
        return &object->properties.insert(state->memory, key);
    if (state->strict)
        scr_raise_type_error(state, "object is non-extensible");
    return nullptr;
}

scr_property *scr_own_property_for_write(scr_state *state, scr_object *object, scr_key key)
{
    scr_property *property = scr_find_property(object, key);
    return property ? property : add_property(state, object, key);
}

void store_value(scr_state *state, scr_property &property, const scr_value &value)
{
    // A property that was just added has no flags and therefore passes.
    if (property.is_writable())
        property.value = value;
    else
        refuse(state, property.key, "read-only");
}

// The accessor argument refers to the property's own getter or setter field, so assigning it
// changes the property. Being configurable decides here, not being writable.
void store_accessor(scr_state *state, const scr_property &property, scr_object *&accessor, scr_object *function)
{
    if (property.is_configurable())
        accessor = function;
    else
        refuse(state, property.key, "non-configurable");
}

const scr_object *prototype_of_primitive(const scr_state *state, const scr_value &value)
{
    // Expects a primitive other than null and undefined; what is neither text nor number is taken
    // for a boolean.
    if (value.is_text())
        return state->prototypes.string;
    return value.is_number() ? state->prototypes.number : state->prototypes.boolean;
}

} // namespace

// Leaves exactly one value on the stack, either the stored one or the getter's result. The
// property must not be used after the call, since the getter may change the map that holds it.
void scr_read_property(scr_state *state, scr_object *receiver, const scr_property &property)
{
    if (!property.getter)
        return scr_push_value(state, property.value);
    // A call expects the function, then the receiver, then the arguments, and leaves its result in
    // their place.
    scr_push_value(state, scr_value::object(property.getter));
    scr_push_value(state, scr_value::object(receiver));
    scr_call(state, 0);
}

void scr_assign_property(scr_state *state, scr_object *receiver, scr_property &property)
{
    // Taken before the pushes below, which put other values on top.
    const scr_value value = state->peek();
    if (!property.setter)
        return store_value(state, property, value);
    scr_push_value(state, scr_value::object(property.setter));
    scr_push_value(state, scr_value::object(receiver));
    scr_push_value(state, value);
    scr_call(state, 1);
    // Drops the setter's result, so that the assigned value is on top again as it is after a plain
    // store.
    state->drop();
}

bool scr_object_has(const scr_object *object, scr_key key)
{
    return is_class_property(object, key) || scr_find_inherited_property(object, key);
}

bool scr_object_get(scr_state *state, scr_object *object, scr_key key)
{
    if (is_class_property(object, key)) {
        scr_push_value(state, class_property(object, key));
        return true;
    }
    const scr_property *property = scr_find_inherited_property(object, key);
    // The receiver is the object that was asked, not the prototype that holds the property, so an
    // inherited getter sees the right one.
    if (property)
        scr_read_property(state, object, *property);
    // The pointer may be stale once a getter has run, so it is only compared with null.
    return property != nullptr;
}

void scr_object_read(scr_state *state, scr_object *object, scr_key key)
{
    if (!scr_object_get(state, object, key))
        scr_push_value(state, scr_value::undefined());
}

void scr_value_read(scr_state *state, const scr_value &base, scr_key key)
{
    if (base.is_object() || base.is_nullish())
        return scr_object_read(state, scr_to_object(state, base), key);
    // Answers length and characters straight from the text, without creating an object for it.
    if (base.is_text() && is_text_property(base, key))
        return scr_push_value(state, text_property(base, key));

    // The lookup starts at the prototype, because a primitive has no properties of its own beyond
    // those handled above. An object is made from the primitive only when a getter needs a
    // receiver.
    const scr_property *property = scr_find_inherited_property(prototype_of_primitive(state, base), key);
    if (property && property->getter)
        scr_read_property(state, scr_to_object(state, base), *property);
    else
        scr_push_value(state, property ? property->value : scr_value::undefined());
}

void scr_object_put(scr_state *state, scr_object *object, scr_key key)
{
    if (is_class_property(object, key))
        return put_class_property(state, object, key);

    // Own and inherited properties are kept apart: an inherited setter receives the assignment,
    // but an inherited plain value is left alone and hidden by a new own property.
    scr_property *own = scr_find_property(object, key);
    scr_property *found = own ? own : scr_find_inherited_property(object->prototype, key);
    if (found && found->setter)
        return scr_assign_property(state, object, *found);
    if (found && found->getter && state->strict)
        scr_raise_type_error(state, "setting property '%s' that only has a getter", scr_key_text{state, key}.c_str());

    if (!own)
        own = add_property(state, object, key);
    // The object is not extensible and the code is not strict, so the assignment has no effect.
    if (!own)
        return;
    store_value(state, *own, state->peek());
    // Writing index 5 to an array of length 3 makes the length 6; writing index 1 leaves it at 3.
    if (object->type == SCR_CLASS_ARRAY && scr_is_array_index(key) && own->is_writable())
        object->length = std::max(object->length, scr_key_index(key) + 1);
}

void scr_object_write(scr_state *state, scr_object *object, scr_key key, scr_value value)
{
    // scr_object_put takes its value from the top of the stack and leaves it there, hence the push
    // and the drop around it.
    scr_push_value(state, value);
    scr_object_put(state, object, key);
    state->drop();
}

// Works on the object's own property and calls no setter. A null value, getter or setter leaves
// that part of an existing property as it is.
void scr_object_define(scr_state *state, scr_object *object, scr_key key, int flags, const scr_value *value,
                       scr_object *getter, scr_object *setter)
{
    if (is_class_property(object, key))
        return refuse(state, key, "read-only or non-configurable");

    scr_property *property = scr_own_property_for_write(state, object, key);
    if (!property)
        return;
    if (value)
        store_value(state, *property, *value);
    if (getter)
        store_accessor(state, *property, property->getter, getter);
    if (setter)
        store_accessor(state, *property, property->setter, setter);
    // Added last, because a not-writable flag set earlier would refuse the very value being
    // defined. Flags are only added, so a later definition cannot lift a restriction.
    property->flags |= flags;
}

bool scr_object_delete(scr_state *state, scr_object *object, scr_key key)
{
    scr_property *property = scr_find_property(object, key);
    if (is_class_property(object, key) || (property && !property->is_configurable())) {
        refuse(state, key, "non-configurable");
        return false;
    }
    // Deleting a property that does not exist succeeds. Deleting an array element leaves the
    // array's length unchanged.
    if (property)
        object->properties.remove(*property);
    return true;
}
