// Objects and the four operations on their properties.
#pragma once

#include "script/core/properties.h"

struct scr_env;
struct scr_function;
struct scr_name_cell;
struct scr_regex;

enum scr_object_class : unsigned char {
    SCR_CLASS_OBJECT,
    SCR_CLASS_ARRAY,
    SCR_CLASS_FUNCTION,
    SCR_CLASS_SCRIPT,
    SCR_CLASS_NATIVE,
    SCR_CLASS_ERROR,
    SCR_CLASS_BOOLEAN,
    SCR_CLASS_NUMBER,
    SCR_CLASS_STRING,
    SCR_CLASS_REGEXP,
    SCR_CLASS_DATE,
    SCR_CLASS_MATH,
    SCR_CLASS_JSON,
    SCR_CLASS_ITERATOR,
    SCR_CLASS_USERDATA,
};

enum scr_regexp_flags {
    SCR_REGEXP_GLOBAL = 1,
    SCR_REGEXP_IGNORE_CASE = 2,
    SCR_REGEXP_MULTILINE = 4,
};

// The flag that a letter stands for, or 0.
constexpr int scr_regexp_flag(int letter)
{
    if (letter == 'g')
        return SCR_REGEXP_GLOBAL;
    return letter == 'i' ? SCR_REGEXP_IGNORE_CASE : letter == 'm' ? SCR_REGEXP_MULTILINE : 0;
}

struct scr_closure_data {
    scr_function *function;
    scr_env *scope; // a script without one runs in its caller's
};

struct scr_native_data {
    const char *name;
    scr_native_fn body;
    scr_native_fn constructor; // null when `new` runs the body on a new object
    int length;                // missing arguments are padded up to this number
};

struct scr_regexp_data {
    scr_value source;
    scr_regex *program;
    int flags;
    int last_index; // a byte offset
};

struct scr_iterator_data {
    scr_object *target;
    scr_name_cell *cells;
    int count;
    int position;
};

struct scr_user_data {
    const char *tag;
    void *data;
    scr_finalize_fn finalize;
};

struct scr_object {
    scr_object_class type;
    bool extensible = true;
    unsigned char mark;
    scr_property_map properties;
    scr_object *prototype;
    union {
        int length;          // Array
        scr_value primitive; // Boolean, Number, String, Date
        scr_closure_data closure;
        scr_native_data native;
        scr_regexp_data regexp;
        scr_iterator_data iterator;
        scr_user_data user;
    };
    scr_object *next;
    scr_object *next_to_scan; // the collector's work list

    bool is_callable() const
    {
        return type == SCR_CLASS_FUNCTION || type == SCR_CLASS_SCRIPT || type == SCR_CLASS_NATIVE;
    }
};

// The object in `value` if it has this class, else null.
inline scr_object *scr_object_of_class(const scr_value &value, scr_object_class type)
{
    return value.is_object() && value.as_object()->type == type ? value.as_object() : nullptr;
}

inline bool scr_value_is_callable(const scr_value &value)
{
    return value.is_object() && value.as_object()->is_callable();
}

// ---- Construction. A new object is garbage until it is pushed or stored, which must happen before script code runs.

// The caller fills in the data of the class; an Array starts with length 0.
scr_object *scr_new_object(scr_state *state, scr_object_class type, scr_object *prototype);

// Makes an object and pushes it.
scr_object *scr_push_instance(scr_state *state, scr_object_class type, scr_object *prototype);

// Pushes an empty array and returns it.
scr_object *scr_push_array(scr_state *state);

// Wraps a primitive; throws a TypeError for undefined and null.
scr_object *scr_to_object(scr_state *state, const scr_value &value);

// Pushes the result of scr_to_object and returns it.
scr_object *scr_push_as_object(scr_state *state, const scr_value &value);

void scr_push_closure(scr_state *state, scr_function *function, scr_env *scope);

// Makes "caller" and "arguments" accessors that throw, as those of strict and bound functions are (ECMA-262 5.1,
// 13.2.3 and 15.3.4.5).
void scr_restrict_caller_and_arguments(scr_state *state, scr_object *function);
// The same for "caller" and "callee" of the arguments object of a strict function (ECMA-262 5.1, 10.6, step 14).
void scr_restrict_caller_and_callee(scr_state *state, scr_object *arguments);
void scr_push_script(scr_state *state, scr_function *function, scr_env *scope);

// Replaces the top object by a constructor that has it as its "prototype".
void scr_push_native_constructor(scr_state *state, scr_native_fn call, scr_native_fn construct, const char *name,
                                 int length);

// ---- Stored properties. These know nothing of the properties that a class computes, and run no script code.

inline scr_property *scr_find_property(const scr_object *object, scr_key key)
{
    return object->properties.find(key);
}

// Searches the object and then its prototypes.
inline scr_property *scr_find_inherited_property(const scr_object *object, scr_key key)
{
    for (; object; object = object->prototype)
        if (scr_property *property = scr_find_property(object, key))
            return property;
    return nullptr;
}

// Creates or overwrites an own property of an object under construction, whatever its flags say.
void scr_insert_property(scr_state *state, scr_object *object, scr_key key, scr_value value, int flags);

// Whether `prototype` is on the prototype chain of `object`.
bool scr_inherits_from(const scr_object *object, const scr_object *prototype);

// ---- Property operations. A refusal throws a TypeError in strict code and is silent elsewhere.

bool scr_object_has(const scr_object *object, scr_key key);

// Pushes the value and returns true, or pushes nothing.
bool scr_object_get(scr_state *state, scr_object *object, scr_key key);

// Pushes the value, or undefined.
void scr_object_read(scr_state *state, scr_object *object, scr_key key);

// Pushes a property of any value, or undefined. A primitive is wrapped only when a getter needs it as `this`.
void scr_value_read(scr_state *state, const scr_value &base, scr_key key);

// Assigns the top value, which stays on the stack.
void scr_object_put(scr_state *state, scr_object *object, scr_key key);

// Assigns `value`.
void scr_object_write(scr_state *state, scr_object *object, scr_key key, scr_value value);

// Stores the parts that are not null, and adds the flags.
void scr_object_define(scr_state *state, scr_object *object, scr_key key, int flags, const scr_value *value,
                       scr_object *getter = nullptr, scr_object *setter = nullptr);

bool scr_object_delete(scr_state *state, scr_object *object, scr_key key);

// Pushes the value of a property that was found through `receiver`, calling its getter if it has one.
void scr_read_property(scr_state *state, scr_object *receiver, const scr_property &property);

// Assigns the top value to a property that was found through `receiver`, calling its setter if it has one.
void scr_assign_property(scr_state *state, scr_object *receiver, scr_property &property);
