// Calls and construction. A frame is the callee, `this` and the arguments; the state's bottom points at `this`.
//
// Nothing here cleans up after a throw: the try record that catches it restores the frame, the scopes and the trace.
#include "script/compiler/compile.h"
#include "script/core/errors.h"
#include "script/core/scope.h"
#include "script/vm/vm.h"

namespace {

scr_object *callee_at(scr_state *state, int index)
{
    const scr_value &callee = state->value_at(index);
    if (!scr_value_is_callable(callee))
        scr_raise_type_error(state, "called object is not a function");
    return callee.as_object();
}

void scr_trace_push(scr_state *state, const scr_trace_entry &entry)
{
    if (state->trace_depth == SCR_MAX_CALLS)
        scr_raise_error(state, "call stack overflow");
    state->trace[++state->trace_depth] = entry;
}

// Runs `body` in a new frame, and replaces that frame by the value left on top.
template <class Body>
void run_in_frame(scr_state *state, const scr_trace_entry &entry, Body body)
{
    scr_trace_push(state, entry);
    scr_value *outer_bottom = std::exchange(state->bottom, state->top - entry.argument_count - 1);
    body();
    state->bottom[-1] = state->peek();
    state->top = std::exchange(state->bottom, outer_bottom);
    --state->trace_depth;
}

void call_native(scr_state *state, const scr_native_data &native, scr_native_fn body, int argument_count)
{
    run_in_frame(state, {native.name, "native", 0, argument_count}, [&] {
        scr_pad_arguments(state, native.length);
        body(state);
    });
}

void keep_arguments(scr_state *state, int count)
{
    if (scr_argument_count(state) > count)
        state->top = state->bottom + 1 + count;
}

void define_arguments_object(scr_state *state, const scr_function &function)
{
    const int count = scr_argument_count(state);
    scr_object *arguments = scr_push_instance(state, SCR_CLASS_OBJECT, state->prototypes.object);
    if (!function.strict)
        scr_insert_property(state, arguments, scr_key::callee, state->bottom[-1], SCR_NOT_ENUMERABLE);
    scr_insert_property(state, arguments, scr_key::length, scr_value::number(count), SCR_NOT_ENUMERABLE);
    for (int i = 0; i < count; ++i)
        scr_object_write(state, arguments, scr_index_key(i), state->bottom[1 + i]);
    if (function.strict)
        scr_restrict_caller_and_callee(state, arguments);
    scr_init_variable(state, scr_key::arguments, &state->peek());
    state->drop();
}

void move_arguments_into_new_scope(scr_state *state, const scr_function &function)
{
    state->scope = scr_new_env(state, scr_new_object(state, SCR_CLASS_OBJECT, nullptr), state->scope);
    if (function.uses_arguments)
        define_arguments_object(state, function);
    for (int i = 0; i < function.parameter_count; ++i)
        scr_init_variable(state, function.variables[i]->key, &state->value_at(1 + i));
    keep_arguments(state, 0);
}

void run_closure(scr_state *state, const scr_closure_data &closure)
{
    if (state->saved_scope_count == SCR_MAX_CALLS)
        scr_throw_stack_overflow(state);
    state->saved_scopes[state->saved_scope_count++] = state->scope;
    if (closure.scope)
        state->scope = closure.scope;

    const scr_function &function = *closure.function;
    if (function.script) {
        keep_arguments(state, 0);
    } else if (function.lightweight) {
        keep_arguments(state, function.parameter_count);
        scr_pad_arguments(state, function.variables.size());
    } else {
        move_arguments_into_new_scope(state, function);
    }
    scr_execute(state, function);
    state->scope = state->saved_scopes[--state->saved_scope_count];
}

// Pushes `value` and moves it below `count` values.
void insert_below(scr_state *state, int count, const scr_value &value)
{
    scr_push_value(state, value);
    scr_rotate(state, count + 1);
}

void construct_with_new_object(scr_state *state, scr_object *callee, int argument_count)
{
    scr_object_read(state, callee, scr_key::prototype);
    const scr_value prototype = state->pop();
    const scr_value instance = scr_value::object(scr_new_object(
        state, SCR_CLASS_OBJECT, prototype.is_object() ? prototype.as_object() : state->prototypes.object));

    // The second copy outlasts the frame.
    insert_below(state, argument_count, instance);
    insert_below(state, argument_count + 2, instance);
    scr_call(state, argument_count);
    state->replace(2, state->peek().is_object() ? state->peek() : instance);
}

void push_global_script(scr_state *state, const char *source_name, const char *source)
{
    // If the last script filled the memory with garbage, this one would never reach its first instruction.
    scr_collect_garbage_if_due(state);
    scr_push_script(state, scr_compile(state, source_name, source), state->global_scope);
}

} // namespace

int scr_argument_count(scr_state *state)
{
    return state->trace[state->trace_depth].argument_count;
}

void scr_pad_arguments(scr_state *state, int count)
{
    while (state->top - state->bottom <= count)
        scr_push_value(state, scr_value::undefined());
}

void scr_call(scr_state *state, int argument_count)
{
    const scr_object *callee = callee_at(state, -argument_count - 2);
    if (callee->type == SCR_CLASS_NATIVE)
        return call_native(state, callee->native, callee->native.body, argument_count);

    const scr_function &function = *callee->closure.function;
    run_in_frame(state, {function.name, function.source_name, function.first_line, argument_count},
                 [&] { run_closure(state, callee->closure); });
}

void scr_construct(scr_state *state, int argument_count)
{
    scr_object *callee = callee_at(state, -argument_count - 1);
    if (callee->type != SCR_CLASS_NATIVE || !callee->native.constructor)
        return construct_with_new_object(state, callee, argument_count);

    insert_below(state, argument_count, scr_value::null());
    call_native(state, callee->native, callee->native.constructor, argument_count);
}

void scr_eval(scr_state *state)
{
    if (!state->peek().is_text())
        return;
    scr_function *code = scr_compile(state, "(eval)", state->peek().as_text().data());
    state->drop();
    scr_push_script(state, code, state->strict ? state->scope : nullptr);
    scr_push_value(state, *state->bottom);
    scr_call(state, 0);
}

int scr_compile_protected(scr_state *state, const char *source_name, const char *source)
{
    return scr_run_protected(state, [&] { push_global_script(state, source_name, source); });
}

int scr_call_protected(scr_state *state, int argument_count)
{
    const int failed = scr_run_protected(state, [&] { scr_call(state, argument_count); });
    if (failed)
        state->replace(std::min(argument_count + 3, static_cast<int>(state->top - state->bottom)), state->peek());
    return failed;
}

int scr_run_text(scr_state *state, const char *source)
{
    const int failed = scr_run_protected(state, [&] {
        push_global_script(state, "[string]", source);
        scr_push_undefined(state);
        scr_call(state, 0);
    });
    if (failed)
        state->report(state, scr_to_text_or_default(state, -1, "Error"));
    state->drop();
    return failed;
}
