// Function: ECMA-262 5.1, 15.3.
#include "script/builtins/library.h"
#include "script/compiler/compile.h"

namespace {

// Keys of the locked properties in which function_bind stores its parts. bound_call and
// bound_construct read them back by the same names.
constexpr const char *target_name = "__TargetFunction__";
constexpr const char *bound_this_name = "__BoundThis__";
constexpr const char *bound_arguments_name = "__BoundArguments__";

void function_construct(scr_state *state)
{
    // The last argument is the body and those before it are parameters: three arguments give body
    // = 3 and parameters at 1 and 2. Without arguments, index 1 is undefined and the body is empty
    // text.
    const int body = std::max(scr_argument_count(state), 1);
    scr_text_buffer parameters{state};
    for (int i = 1; i < body; ++i) {
        if (i > 1)
            parameters.append(',');
        parameters.append(scr_to_text(state, i));
    }
    parameters.append(')');

    const char *source = scr_is_defined(state, body) ? scr_to_text(state, body) : "";
    // The closure gets the global scope, so the new code cannot see the locals of the function
    // that made it.
    scr_push_closure(state, scr_compile_function_text(state, parameters.c_str(), source), state->global_scope);
}

scr_object *this_function(scr_state *state)
{
    // Index 0 is `this`. Raising here lets a caller use the method as a bare check, as
    // function_call does.
    if (!scr_is_callable(state, 0))
        scr_raise_type_error(state, "not a function");
    return state->value_at(0).as_object();
}

void function_to_string(scr_state *state)
{
    const scr_object *self = this_function(state);
    // A native function has no closure to read. A null `code` selects the native name and stops
    // the parameter loop, so a bound function gives "function [bind]() { ... }".
    const scr_function *code = self->type == SCR_CLASS_NATIVE ? nullptr : self->closure.function;

    scr_text_buffer text{state};
    text.append("function ");
    text.append(code ? code->name : self->native.name);
    text.append('(');
    for (int i = 0; code && i < code->parameter_count; ++i) {
        if (i > 0)
            text.append(',');
        text.append(code->variables[i]->view());
    }
    text.append(") { ... }");
    text.push();
}

// Pushes the elements of the array-like value at a frame index, and returns how many they are.
int spread(scr_state *state, int index)
{
    // A negative length counts as empty. The index must count from the bottom of the frame, since
    // every push would shift one counted from the top.
    const int count = std::max(scr_get_length(state, index), 0);
    for (int i = 0; i < count; ++i)
        scr_get_index(state, index, i);
    return count;
}

void function_apply(scr_state *state)
{
    // f.apply(t, [1, 2]) pushes f, t, 1, 2 and calls with the count 2. A null or undefined list
    // means no arguments.
    scr_push_object(state, this_function(state));
    scr_push_copy(state, 1);
    scr_call(state, state->value_at(2).is_nullish() ? 0 : spread(state, 2));
}

// The frame already has the layout of the call to make.
void function_call(scr_state *state)
{
    this_function(state);
    // f.call(t, a, b) has three arguments and passes on two, because t becomes `this`. The clamp
    // keeps a call without arguments from giving -1.
    scr_call(state, std::max(scr_argument_count(state) - 1, 0));
}

void push_bound_part(scr_state *state, const char *name)
{
    // The slot just below `this` holds the function being called, here the bound one.
    scr_object_read(state, state->bottom[-1].as_object(), scr_find_key(state, name));
}

// Pushes the bound arguments and then those of this call, and returns how many they are.
int push_all_arguments(scr_state *state)
{
    // The index where the next push lands. The array must lie below its elements while they are
    // spread, and is then removed so that the arguments are adjacent: [1, 2] bound and 3 passed
    // leave 1, 2, 3.
    const auto array = static_cast<int>(state->top - state->bottom);
    push_bound_part(state, bound_arguments_name);
    const int bound_count = spread(state, array);
    scr_remove(state, array);

    const int own_count = scr_argument_count(state);
    for (int i = 1; i <= own_count; ++i)
        scr_push_copy(state, i);
    return bound_count + own_count;
}

void bound_call(scr_state *state)
{
    // The `this` of the present call is ignored in favour of the bound one.
    push_bound_part(state, target_name);
    push_bound_part(state, bound_this_name);
    scr_call(state, push_all_arguments(state));
}

void bound_construct(scr_state *state)
{
    // Construction takes no `this` from the stack, so the bound one is not pushed.
    push_bound_part(state, target_name);
    scr_construct(state, push_all_arguments(state));
}

void function_bind(scr_state *state)
{
    scr_object *target = this_function(state);
    const int bound_count = std::max(scr_argument_count(state) - 1, 0);
    // Arguments already bound no longer count: length 3 with two bound gives 1, and with five
    // bound max(3, 5) - 5 gives 0.
    const int length = std::max(scr_get_length(state, 0), bound_count) - bound_count;

    scr_object *bound = scr_push_instance(state, SCR_CLASS_NATIVE, state->prototypes.function);
    bound->native = {"[bind]", bound_call, bound_construct, 0};
    const auto keep = [&](const char *name, scr_value value) {
        scr_insert_property(state, bound, scr_make_key(state, name), value, SCR_LOCKED);
    };
    keep("length", scr_value::number(length));
    keep(target_name, scr_value::object(target));
    keep(bound_this_name, state->value_at(1));
    scr_object_read(state, target, scr_key::prototype);
    keep("prototype", state->pop());

    scr_object *arguments = scr_new_object(state, SCR_CLASS_ARRAY, state->prototypes.array);
    keep(bound_arguments_name, scr_value::object(arguments));
    // Index 1 is the bound `this`, so the arguments to bind start at index 2.
    for (int i = 0; i < bound_count; ++i)
        scr_append(state, arguments, state->value_at(2 + i));
    scr_restrict_caller_and_arguments(state, bound);
}

void throw_type_error(scr_state *state)
{
    scr_raise_type_error(state, "the caller and arguments of strict and bound functions cannot be used");
}

void make_thrower(scr_state *state)
{
    // One thrower serves the whole state through state->thrower; the drop leaves the stack as it
    // was found.
    scr_object *thrower = scr_push_instance(state, SCR_CLASS_NATIVE, state->prototypes.function);
    thrower->native = {"[ThrowTypeError]", throw_type_error, nullptr, 0};
    scr_insert_property(state, thrower, scr_key::length, scr_value::number(0), SCR_LOCKED);
    thrower->extensible = false;
    state->thrower = thrower;
    state->drop();
}

constexpr scr_method methods[] = {
    {"Function.prototype.toString", function_to_string, 2},
    {"Function.prototype.apply", function_apply, 2},
    {"Function.prototype.call", function_call, 1},
    {"Function.prototype.bind", function_bind, 1},
};

} // namespace

void scr_init_function(scr_state *state)
{
    scr_insert_property(state, state->prototypes.function, scr_key::length, scr_value::number(0), SCR_LOCKED);
    make_thrower(state);
    // The same native body serves a plain call and `new`, which both compile a function.
    scr_define_class(state, state->prototypes.function,
                     {"Function", 1, function_construct, function_construct, methods});
}
