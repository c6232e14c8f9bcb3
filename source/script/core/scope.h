// The chain of scopes in which variables are found.
#pragma once

#include "script/core/object.h"

struct scr_env {
    scr_env *outer;
    scr_object *variables;
    scr_env *next;
    unsigned char mark;
};

scr_env *scr_new_env(scr_state *state, scr_object *variables, scr_env *outer);

// Declares a variable in the current scope. Without a value, one that exists keeps its own.
void scr_init_variable(scr_state *state, scr_key name, const scr_value *value);

// Pushes the value and returns true, or pushes nothing.
bool scr_get_variable(scr_state *state, scr_key name);

// Assigns the top value, which stays on the stack.
void scr_set_variable(scr_state *state, scr_key name);

bool scr_delete_variable(scr_state *state, scr_key name);
