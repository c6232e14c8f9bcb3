// Installing the built-in library, and what its native functions share.
#pragma once

#include "script/core/conversions.h"
#include "script/core/state.h"
#include "script/vm/vm.h"

// `name` is the full dotted name; the property is named by its last part.
struct scr_method {
    const char *name;
    scr_native_fn body;
    int length;
};

struct scr_constant {
    const char *name;
    double value;
};

struct scr_builtin_class {
    const char *name;
    int length;
    scr_native_fn call;
    scr_native_fn construct;
    std::span<const scr_method> methods = {};
    std::span<const scr_method> static_methods = {};
    std::span<const scr_constant> constants = {};
};

// Defines methods on the top object.
void scr_define_methods(scr_state *state, std::span<const scr_method> methods);

// Fills the prototype and defines the constructor as a global.
void scr_define_class(scr_state *state, scr_object *prototype, const scr_builtin_class &definition);

// Defines a global object that is not a constructor.
void scr_define_namespace(scr_state *state, scr_object_class type, const char *name,
                          std::span<const scr_method> methods, std::span<const scr_constant> constants = {});

void scr_init_library(scr_state *state);

void scr_init_array(scr_state *state);
void scr_init_boolean(scr_state *state);
void scr_init_date(scr_state *state);
void scr_init_errors(scr_state *state);
void scr_init_function(scr_state *state);
void scr_init_globals(scr_state *state);
void scr_init_json(scr_state *state);
void scr_init_math(scr_state *state);
void scr_init_number(scr_state *state);
void scr_init_object(scr_state *state);
void scr_init_regexp(scr_state *state);
void scr_init_string(scr_state *state);

// The primitive in `this`, converted to an object; throws the TypeError "not a <what>" unless that has the class.
scr_value scr_this_primitive(scr_state *state, scr_object_class type, const char *what);

// The object at an index; throws the TypeError "not an object" for any other value.
scr_object *scr_require_object(scr_state *state, int index);

// Replaces the top value by what its method of that name gives, called without arguments on the value as an object;
// throws the TypeError "<name> is not a function" when there is no such method.
void scr_call_own_method(scr_state *state, const char *name);

// An integer argument, or `fallback` when it is undefined.
inline int scr_integer_or(scr_state *state, int index, int fallback)
{
    return scr_is_defined(state, index) ? scr_to_integer(state, index) : fallback;
}

// Brings a position that counts from the end when negative into 0..length.
constexpr int scr_relative_position(int position, int length)
{
    return std::clamp(position < 0 ? position + length : position, 0, length);
}

// The text of an argument; see scr_value_to_indexed_text.
inline scr_text scr_text_argument(scr_state *state, int index)
{
    return scr_value_to_indexed_text(state, state->value_at(index));
}

inline void scr_push_view(scr_state *state, std::string_view text)
{
    scr_push_value(state, scr_text_value(state, text));
}

// Adds an element to an array under construction; no script code runs.
inline void scr_append(scr_state *state, scr_object *array, scr_value value)
{
    scr_insert_property(state, array, scr_index_key(array->length), value, 0);
    ++array->length;
}
