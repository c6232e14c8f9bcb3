/*
 * Builds the prototypes and the global objects of the built-in library, and gives native functions
 * a few shared helpers. scr_init_library first makes all prototypes in the state, then runs the
 * installers, which fill them in. Classes and namespaces take the same path: an object on top of
 * the stack receives its constants and methods and is popped into a global. These steps pass their
 * object on the stack and not as an argument, so each must leave the stack as the next expects it.
 */
#include "script/builtins/library.h"

namespace {

void scr_define_constant(scr_state *state, const scr_constant &constant)
{
    // With the number pushed, the object being completed is at -2. Defining the property takes the
    // number off again.
    scr_push_number(state, constant.value);
    scr_define_property(state, -2, constant.name, SCR_LOCKED);
}

// Completes the top object and pops it into a global.
void publish(scr_state *state, const char *name, std::span<const scr_method> methods,
             std::span<const scr_constant> constants)
{
    for (const scr_constant &constant : constants)
        scr_define_constant(state, constant);
    scr_define_methods(state, methods);
    scr_define_global(state, name, SCR_NOT_ENUMERABLE);
}

void make_prototypes(scr_state *state)
{
    scr_prototypes &prototypes = state->prototypes;
    // This one comes first and ends the prototype chain; `make` reads it for the others.
    prototypes.object = scr_new_object(state, SCR_CLASS_OBJECT, nullptr);
    const auto make = [&](scr_object_class type) { return scr_new_object(state, type, prototypes.object); };
    const auto make_wrapper = [&](scr_object_class type, scr_value primitive) {
        scr_object *wrapper = make(type);
        wrapper->primitive = primitive;
        return wrapper;
    };

    prototypes.array = make(SCR_CLASS_ARRAY);
    prototypes.function = make(SCR_CLASS_NATIVE);
    // Function.prototype is itself callable and returns undefined, but has no construct function.
    prototypes.function->native = {"", scr_push_undefined, nullptr, 0};
    // Wrapper prototypes need a primitive of their own, since scr_this_primitive accepts them as
    // `this`: Number.prototype.valueOf() gives 0.
    prototypes.boolean = make_wrapper(SCR_CLASS_BOOLEAN, scr_value::boolean(false));
    prototypes.number = make_wrapper(SCR_CLASS_NUMBER, scr_value::number(0));
    prototypes.string = make_wrapper(SCR_CLASS_STRING, scr_value::literal(""));
    prototypes.regexp = make(SCR_CLASS_OBJECT);
    prototypes.date = make_wrapper(SCR_CLASS_DATE, scr_value::number(0));
    prototypes.errors[SCR_ERROR] = make(SCR_CLASS_ERROR);
    // SCR_ERROR is the first entry, so the rest, from index 1 on, can inherit from it.
    for (scr_object *&prototype : std::span{prototypes.errors}.subspan(1))
        prototype = scr_new_object(state, SCR_CLASS_ERROR, prototypes.errors[SCR_ERROR]);
}

} // namespace

void scr_define_methods(scr_state *state, std::span<const scr_method> methods)
{
    for (const scr_method &method : methods) {
        // "Number.prototype.toFixed" defines "toFixed", while "parseInt" has no dot and is used
        // whole. The function itself is given the full name.
        const char *dot = std::strrchr(method.name, '.');
        scr_push_native_function(state, method.body, method.name, method.length);
        scr_define_property(state, -2, dot ? dot + 1 : method.name, SCR_NOT_ENUMERABLE);
    }
}

void scr_define_class(scr_state *state, scr_object *prototype, const scr_builtin_class &definition)
{
    scr_push_object(state, prototype);
    scr_define_methods(state, definition.methods);
    // The prototype is still on top, and the constructor is made from there. publish then adds the
    // static members to the constructor, not to the prototype.
    scr_push_native_constructor(state, definition.call, definition.construct, definition.name, definition.length);
    publish(state, definition.name, definition.static_methods, definition.constants);
}

void scr_define_namespace(scr_state *state, scr_object_class type, const char *name,
                          std::span<const scr_method> methods, std::span<const scr_constant> constants)
{
    scr_push_instance(state, type, state->prototypes.object);
    publish(state, name, methods, constants);
}

void scr_init_library(scr_state *state)
{
    // All prototypes must exist before the first installer runs, because installers read them from
    // the state and create functions.
    make_prototypes(state);
    for (const auto install :
         {scr_init_object, scr_init_array, scr_init_function, scr_init_boolean, scr_init_number, scr_init_string,
          scr_init_regexp, scr_init_date, scr_init_errors, scr_init_math, scr_init_json, scr_init_globals})
        install(state);
}

scr_value scr_this_primitive(scr_state *state, scr_object_class type, const char *what)
{
    // Converting first lets one class test serve both 5 and new Number(5).
    const scr_object *wrapper = scr_to_object(state, state->value_at(0));
    if (wrapper->type != type)
        scr_raise_type_error(state, "not a %s", what);
    return wrapper->primitive;
}

scr_object *scr_require_object(scr_state *state, int index)
{
    if (!scr_is_object(state, index))
        scr_raise_type_error(state, "not an object");
    return state->value_at(index).as_object();
}

void scr_call_own_method(scr_state *state, const char *name)
{
    // The stack goes from value, object, method to value, method, object, so that the object is
    // `this`. After the call, the second rotation brings the old value to the top to be dropped,
    // leaving only the result.
    scr_push_as_object(state, state->peek());
    scr_get_property(state, -1, name);
    if (!scr_is_callable(state, -1))
        scr_raise_type_error(state, "%s is not a function", name);
    scr_rotate(state, 2);
    scr_call(state, 0);
    scr_rotate(state, 2);
    state->drop();
}
