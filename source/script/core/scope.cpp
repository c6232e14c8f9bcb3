/*
 * Resolves variable names by walking from the current scope outwards, where each scope keeps its
 * variables as properties of an object. The first scope that has the name wins. Reading and
 * assigning also search the prototypes of that object, while deleting looks only at its own
 * properties.
 */
#include "script/core/scope.h"

#include "script/core/state.h"

// Does not make the new scope current; that is left to the caller.
scr_env *scr_new_env(scr_state *state, scr_object *variables, scr_env *outer)
{
    scr_env *scope = scr_new_record(state, state->heap.scopes);
    scope->variables = variables;
    scope->outer = outer;
    return scope;
}

void scr_init_variable(scr_state *state, scr_key name, const scr_value *value)
{
    // The flags keep a declared variable out of enumeration and make scr_delete_variable refuse
    // it.
    scr_object_define(state, state->scope->variables, name, SCR_NOT_ENUMERABLE | SCR_NOT_CONFIGURABLE, value);
}

bool scr_get_variable(scr_state *state, scr_key name)
{
    for (const scr_env *scope = state->scope; scope; scope = scope->outer) {
        if (const scr_property *variable = scr_find_inherited_property(scope->variables, name)) {
            scr_read_property(state, scope->variables, *variable);
            return true;
        }
    }
    return false;
}

void scr_set_variable(scr_state *state, scr_key name)
{
    for (const scr_env *scope = state->scope; scope; scope = scope->outer)
        if (scr_property *variable = scr_find_inherited_property(scope->variables, name))
            return scr_assign_property(state, scope->variables, *variable);

    if (state->strict)
        scr_raise_reference_error(state, "assignment to undeclared variable '%s'", scr_key_text{state, name}.c_str());
    // Outside strict mode, assigning to an unknown name creates a property of the global object.
    scr_object_put(state, state->global, name);
}

bool scr_delete_variable(scr_state *state, scr_key name)
{
    for (const scr_env *scope = state->scope; scope; scope = scope->outer)
        if (scr_find_property(scope->variables, name))
            return scr_object_delete(state, scope->variables, name);
    // A name that no scope holds counts as deleted.
    return true;
}
