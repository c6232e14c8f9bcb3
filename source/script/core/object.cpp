/*
 * Creates the objects of the script language and sets up the links between functions and their
 * prototypes. Records come from scr_new_object, which leaves them unreachable, and
 * scr_push_instance puts them on the stack at once. The push functions build on these two: they
 * fill in the data of the class and then add the properties that every such function carries.
 * Properties are stored directly through scr_insert_property, apart from the throwing accessors,
 * which go through scr_object_define.
 */
#include "script/core/object.h"

#include "script/core/function.h"
#include "script/core/state.h"

namespace {

scr_object *wrap(scr_state *state, scr_object_class type, scr_object *prototype, const scr_value &primitive)
{
    scr_object *wrapper = scr_new_object(state, type, prototype);
    wrapper->primitive = primitive;
    return wrapper;
}

// Ties the two objects into a cycle: the function points to its prototype, and the prototype's
// "constructor" points back. The flags apply to the function's "prototype" property alone, which
// is where ordinary functions and native constructors differ.
void link_with_prototype(scr_state *state, scr_object *function, int length, scr_object *prototype, int flags)
{
    scr_insert_property(state, function, scr_key::length, scr_value::number(length), SCR_LOCKED);
    scr_insert_property(state, function, scr_key::prototype, scr_value::object(prototype), flags);
    scr_insert_property(state, prototype, scr_key::constructor, scr_value::object(function), SCR_NOT_ENUMERABLE);
}

void link_with_new_prototype(scr_state *state, scr_object *function, int length)
{
    // The new prototype is reachable only once it is stored in the function, which the callers
    // have already pushed.
    scr_object *prototype = scr_new_object(state, SCR_CLASS_OBJECT, state->prototypes.object);
    link_with_prototype(state, function, length, prototype, SCR_NOT_CONFIGURABLE);
}

void define_throwers(scr_state *state, scr_object *object, std::initializer_list<scr_key> keys)
{
    // One shared function serves as getter and setter, so reading and assigning both end in it.
    // The null value leaves only the accessor parts to be stored.
    for (const scr_key key : keys)
        scr_object_define(state, object, key, SCR_NOT_ENUMERABLE | SCR_NOT_CONFIGURABLE, nullptr, state->thrower,
                          state->thrower);
}

} // namespace

scr_object *scr_new_object(scr_state *state, scr_object_class type, scr_object *prototype)
{
    scr_object *object = scr_new_record(state, state->heap.objects);
    object->type = type;
    object->prototype = prototype;
    return object;
}

scr_object *scr_push_instance(scr_state *state, scr_object_class type, scr_object *prototype)
{
    state->require_room();
    scr_object *object = scr_new_object(state, type, prototype);
    scr_push_value(state, scr_value::object(object));
    return object;
}

scr_object *scr_push_array(scr_state *state)
{
    return scr_push_instance(state, SCR_CLASS_ARRAY, state->prototypes.array);
}

void scr_push_new_array(scr_state *state)
{
    scr_push_array(state);
}

void scr_push_new_object(scr_state *state)
{
    scr_push_instance(state, SCR_CLASS_OBJECT, state->prototypes.object);
}

scr_object *scr_to_object(scr_state *state, const scr_value &value)
{
    // The cases for undefined and null have no return and rely on the raise not coming back;
    // otherwise they would run on into the next case. A wrapper is a new object on each call, so
    // converting the same primitive twice gives two different objects.
    switch (value.kind()) {
    case SCR_KIND_OBJECT:
        return value.as_object();
    case SCR_KIND_UNDEFINED:
        scr_raise_type_error(state, "cannot convert undefined to object");
    case SCR_KIND_NULL:
        scr_raise_type_error(state, "cannot convert null to object");
    case SCR_KIND_BOOLEAN:
        return wrap(state, SCR_CLASS_BOOLEAN, state->prototypes.boolean, value);
    case SCR_KIND_NUMBER:
        return wrap(state, SCR_CLASS_NUMBER, state->prototypes.number, value);
    default:
        return wrap(state, SCR_CLASS_STRING, state->prototypes.string, value);
    }
}

scr_object *scr_push_as_object(scr_state *state, const scr_value &value)
{
    // The result is unreachable until the push when it is a new wrapper, so nothing may run script
    // code in between.
    scr_object *object = scr_to_object(state, value);
    scr_push_value(state, scr_value::object(object));
    return object;
}

void scr_push_closure(scr_state *state, scr_function *function, scr_env *scope)
{
    scr_object *closure = scr_push_instance(state, SCR_CLASS_FUNCTION, state->prototypes.function);
    // The union member is set right after creation, since the class already says that the object
    // holds a closure. The scope is stored as given and shared with whatever else refers to it, so
    // that the function sees later changes to its variables.
    closure->closure = {function, scope};
    link_with_new_prototype(state, closure, function->parameter_count);
    if (function->strict)
        scr_restrict_caller_and_arguments(state, closure);
}

void scr_restrict_caller_and_arguments(scr_state *state, scr_object *function)
{
    define_throwers(state, function, {scr_key::caller, scr_key::arguments});
}

void scr_restrict_caller_and_callee(scr_state *state, scr_object *arguments)
{
    define_throwers(state, arguments, {scr_key::caller, scr_key::callee});
}

void scr_push_script(scr_state *state, scr_function *function, scr_env *scope)
{
    // A script is callable, but it gets neither a prototype nor the "length" and "prototype"
    // properties of a function.
    scr_push_instance(state, SCR_CLASS_SCRIPT, nullptr)->closure = {function, scope};
}

void scr_push_native_function(scr_state *state, scr_native_fn body, const char *name, int length)
{
    scr_object *function = scr_push_instance(state, SCR_CLASS_NATIVE, state->prototypes.function);
    // The null constructor makes `new` run the body itself on a new object.
    function->native = {name, body, nullptr, length};
    link_with_new_prototype(state, function, length);
}

void scr_push_native_constructor(scr_state *state, scr_native_fn call, scr_native_fn construct, const char *name,
                                 int length)
{
    // The function is not pushed, because the prototype has to stay on top until it is linked.
    // Overwriting that slot then keeps the depth of the stack, and the prototype lives on through
    // the function's property. The top value must be an object.
    scr_object *function = scr_new_object(state, SCR_CLASS_NATIVE, state->prototypes.function);
    function->native = {name, call, construct, length};
    link_with_prototype(state, function, length, state->peek().as_object(), SCR_LOCKED);
    state->peek() = scr_value::object(function);
}

void scr_push_userdata(scr_state *state, const char *tag, void *data, scr_finalize_fn finalize)
{
    // The value is copied before the pop, as the push that follows reuses its slot. Anything but
    // an object on top, such as null, gives userdata without a prototype. The depth of the stack
    // is the same afterwards.
    const scr_value prototype = state->value_at(-1);
    scr_pop(state, 1);
    scr_push_instance(state, SCR_CLASS_USERDATA, prototype.is_object() ? prototype.as_object() : nullptr)->user = {
        tag, data, finalize};
}

void scr_insert_property(scr_state *state, scr_object *object, scr_key key, scr_value value, int flags)
{
    // An existing property is reused, so inserting a key twice leaves one entry with the last
    // value and flags.
    scr_property *property = scr_find_property(object, key);
    if (!property)
        property = &object->properties.insert(state->memory, key);
    property->value = value;
    property->flags = flags;
}

bool scr_inherits_from(const scr_object *object, const scr_object *prototype)
{
    // The walk starts at the prototype, so an object does not inherit from itself. It ends at a
    // null prototype and therefore needs a chain without cycles; `object` must not be null.
    while ((object = object->prototype))
        if (object == prototype)
            return true;
    return false;
}
