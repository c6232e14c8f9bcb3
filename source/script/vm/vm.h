// Running compiled code.
#pragma once

#include "script/core/function.h"

// Runs a function in the frame that scr_call has prepared, and leaves its result on top of the stack.
void scr_execute(scr_state *state, const scr_function &function);

// If the top value is a text, replaces it by the result of running it in the current scope.
void scr_eval(scr_state *state);

// Pushes undefined until the frame of the running native function holds this many arguments. A function that reads
// more arguments than its declared length calls this before it pushes anything.
void scr_pad_arguments(scr_state *state, int count);

// Prints the function's code, the stack, the scopes and the call trace to standard output.
void scr_dump_trap(scr_state *state, const scr_function &function, int offset);
