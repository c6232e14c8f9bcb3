// Object: ECMA-262 5.1, 15.2. The properties that a class computes are not own properties to these functions.
#include "script/builtins/library.h"
#include "script/core/iterator.h"

namespace {

void object_construct(scr_state *state)
{
    if (state->value_at(1).is_nullish())
        scr_push_new_object(state);
    else
        scr_push_as_object(state, state->value_at(1));
}

// ---- Object.prototype

const char *class_name(const scr_object *object)
{
    constexpr const char *names[] = {"Object", "Array",  "Function", "Function", "Function", "Error", "Boolean",
                                     "Number", "String", "RegExp",   "Date",     "Math",     "JSON"};
    static_assert(std::size(names) == SCR_CLASS_ITERATOR);
    return object->type == SCR_CLASS_USERDATA ? object->user.tag : names[object->type];
}

void object_to_string(scr_state *state)
{
    const scr_value &self = state->value_at(0);
    if (self.is_nullish())
        return scr_push_literal(state, self.is_null() ? "[object Null]" : "[object Undefined]");
    const scr_object *object = scr_to_object(state, self);
    if (object->type == SCR_CLASS_ITERATOR)
        return scr_push_literal(state, "[Iterator]");

    scr_text_buffer text{state};
    text.append("[object ");
    text.append(class_name(object));
    text.append(']');
    text.push();
}

// ECMA-262 5.1, 15.2.4.3: whatever toString the object has.
void object_to_locale_string(scr_state *state)
{
    scr_push_copy(state, 0);
    scr_call_own_method(state, "toString");
}

void object_value_of(scr_state *state)
{
    scr_push_copy(state, 0);
}

const scr_property *property_named_by_argument(scr_state *state)
{
    const scr_key key = scr_value_to_existing_key(state, state->value_at(1));
    return scr_find_property(scr_to_object(state, state->value_at(0)), key);
}

void object_has_own_property(scr_state *state)
{
    scr_push_boolean(state, property_named_by_argument(state) != nullptr);
}

void object_property_is_enumerable(scr_state *state)
{
    const scr_property *property = property_named_by_argument(state);
    scr_push_boolean(state, property && property->is_enumerable());
}

void object_is_prototype_of(scr_state *state)
{
    const scr_value &value = state->value_at(1);
    scr_push_boolean(state, value.is_object() &&
                                scr_inherits_from(value.as_object(), scr_to_object(state, state->value_at(0))));
}

// ---- Descriptors

scr_value function_or_undefined(scr_object *function)
{
    return function ? scr_value::object(function) : scr_value::undefined();
}

void object_get_own_property_descriptor(scr_state *state)
{
    const scr_object *object = scr_require_object(state, 1);
    const scr_key key = scr_value_to_existing_key(state, state->value_at(2));
    const scr_property *found = scr_find_property(object, key);
    if (!found)
        return scr_push_undefined(state);

    // An assignment can run an inherited setter, which can delete the property: its parts wait on the stack.
    const scr_property property = *found;
    const bool accessor = property.is_accessor();
    scr_push_new_object(state);
    scr_push_boolean(state, property.is_configurable());
    scr_push_boolean(state, property.is_enumerable());
    scr_push_value(state,
                   accessor ? function_or_undefined(property.setter) : scr_value::boolean(property.is_writable()));
    scr_push_value(state, accessor ? function_or_undefined(property.getter) : property.value);
    scr_set_property(state, -5, accessor ? "get" : "value");
    scr_set_property(state, -4, accessor ? "set" : "writable");
    scr_set_property(state, -3, "enumerable");
    scr_set_property(state, -2, "configurable");
}

// Pushes a field of a descriptor, or undefined, and says whether it exists.
bool push_field(scr_state *state, scr_object *descriptor, std::string_view name)
{
    const bool exists = scr_object_get(state, descriptor, scr_find_key(state, name));
    if (!exists)
        scr_push_undefined(state);
    return exists;
}

void scr_define_from_descriptor(scr_state *state, scr_object *object, scr_key key, scr_object *descriptor)
{
    int flags = 0;
    const auto read_attribute = [&](std::string_view name, int flag_when_false) {
        const bool exists = push_field(state, descriptor, name);
        flags |= scr_value_to_boolean(state->pop()) ? 0 : flag_when_false;
        return exists;
    };
    const bool has_writable = read_attribute("writable", SCR_NOT_WRITABLE);
    read_attribute("enumerable", SCR_NOT_ENUMERABLE);
    read_attribute("configurable", SCR_NOT_CONFIGURABLE);

    const bool has_value = push_field(state, descriptor, "value");
    const bool has_getter = push_field(state, descriptor, "get");
    const bool has_setter = push_field(state, descriptor, "set");
    if ((has_getter || has_setter) && (has_value || has_writable))
        scr_raise_type_error(state, "value/writable and get/set attributes are exclusive");
    scr_object *getter = scr_to_callable_or_null(state, -2);
    scr_object *setter = scr_to_callable_or_null(state, -1);

    if (has_value)
        scr_object_write(state, object, key, state->peek(2));
    scr_object_define(state, object, key, flags, nullptr, getter, setter);
    state->drop(3);
}

// `descriptor_on_top` makes the top value an object, or throws.
void define_each(scr_state *state, scr_object *object, scr_object *descriptors,
                 scr_object *(*descriptor_on_top)(scr_state *))
{
    scr_name_list names{state->memory};
    scr_list_names(state, descriptors, scr_name_set::own_enumerable, names);
    for (const scr_name_cell &name : names) {
        if (!scr_find_property(descriptors, name.key))
            continue;
        scr_object_read(state, descriptors, name.key);
        scr_object *descriptor = descriptor_on_top(state);
        state->peek() = scr_value::object(descriptor);
        scr_define_from_descriptor(state, object, name.key, descriptor);
        state->drop();
    }
}

void object_create(scr_state *state)
{
    const scr_value &prototype = state->value_at(1);
    if (!prototype.is_object() && !prototype.is_null())
        scr_raise_type_error(state, "not an object or null");
    scr_object *object =
        scr_push_instance(state, SCR_CLASS_OBJECT, prototype.is_null() ? nullptr : prototype.as_object());
    if (scr_is_defined(state, 2))
        define_each(state, object, scr_require_object(state, 2),
                    [](scr_state *s) { return scr_require_object(s, -1); });
}

void object_define_property(scr_state *state)
{
    scr_object *object = scr_require_object(state, 1);
    const scr_key key = scr_value_to_key(state, state->value_at(2));
    scr_define_from_descriptor(state, object, key, scr_require_object(state, 3));
    scr_push_copy(state, 1);
}

void object_define_properties(scr_state *state)
{
    scr_object *object = scr_require_object(state, 1);
    define_each(state, object, scr_require_object(state, 2), [](scr_state *s) { return scr_to_object(s, s->peek()); });
    scr_push_copy(state, 1);
}

// ---- Prototypes, names and restrictions

void object_get_prototype_of(scr_state *state)
{
    scr_object *prototype = scr_require_object(state, 1)->prototype;
    scr_push_value(state, prototype ? scr_value::object(prototype) : scr_value::null());
}

void append_computed_names(scr_state *state, scr_object *array, const scr_object *object)
{
    if (object->type == SCR_CLASS_ARRAY || object->type == SCR_CLASS_STRING)
        scr_append(state, array, scr_key_value(state, scr_key::length));
    if (object->type == SCR_CLASS_REGEXP)
        for (const scr_key key :
             {scr_key::source, scr_key::global, scr_key::ignore_case, scr_key::multiline, scr_key::last_index})
            scr_append(state, array, scr_key_value(state, key));
}

template <scr_name_set set>
void object_list_names(scr_state *state)
{
    const scr_object *object = scr_require_object(state, 1);
    scr_name_list names{state->memory};
    scr_list_names(state, object, set, names);

    scr_object *array = scr_push_array(state);
    for (const scr_name_cell &name : names)
        scr_append(state, array, scr_key_value(state, name.key));
    if (set == scr_name_set::own)
        append_computed_names(state, array, object);

    const int character_count = object->type == SCR_CLASS_STRING ? scr_text{object->primitive}.length() : 0;
    for (int index = 0; index < character_count; ++index)
        scr_append(state, array, scr_value::number(index));
}

constexpr int sealed = SCR_NOT_CONFIGURABLE;
constexpr int frozen = SCR_NOT_CONFIGURABLE | SCR_NOT_WRITABLE;

template <int flags>
void object_restrict(scr_state *state)
{
    scr_object *object = scr_require_object(state, 1);
    object->extensible = false;
    object->properties.for_each([](scr_property &property) { property.flags |= flags; });
    scr_push_copy(state, 1);
}

template <int flags>
void object_is_restricted(scr_state *state)
{
    const scr_object *object = scr_require_object(state, 1);
    int common_flags = flags;
    object->properties.for_each([&](const scr_property &property) { common_flags &= property.flags; });
    scr_push_boolean(state, !object->extensible && common_flags == flags);
}

void object_is_extensible(scr_state *state)
{
    scr_push_boolean(state, scr_require_object(state, 1)->extensible);
}

constexpr scr_method methods[] = {
    {"Object.prototype.toString", object_to_string, 0},
    {"Object.prototype.toLocaleString", object_to_locale_string, 0},
    {"Object.prototype.valueOf", object_value_of, 0},
    {"Object.prototype.hasOwnProperty", object_has_own_property, 1},
    {"Object.prototype.isPrototypeOf", object_is_prototype_of, 1},
    {"Object.prototype.propertyIsEnumerable", object_property_is_enumerable, 1},
};

constexpr scr_method static_methods[] = {
    {"Object.getPrototypeOf", object_get_prototype_of, 1},
    {"Object.getOwnPropertyDescriptor", object_get_own_property_descriptor, 2},
    {"Object.getOwnPropertyNames", object_list_names<scr_name_set::own>, 1},
    {"Object.create", object_create, 2},
    {"Object.defineProperty", object_define_property, 3},
    {"Object.defineProperties", object_define_properties, 2},
    {"Object.seal", object_restrict<sealed>, 1},
    {"Object.freeze", object_restrict<frozen>, 1},
    {"Object.preventExtensions", object_restrict<0>, 1},
    {"Object.isSealed", object_is_restricted<sealed>, 1},
    {"Object.isFrozen", object_is_restricted<frozen>, 1},
    {"Object.isExtensible", object_is_extensible, 1},
    {"Object.keys", object_list_names<scr_name_set::own_enumerable>, 1},
};

} // namespace

void scr_init_object(scr_state *state)
{
    scr_define_class(state, state->prototypes.object,
                     {"Object", 1, object_construct, object_construct, methods, static_methods});
}
