// From source text to code. Both functions throw a SyntaxError for bad text. What they return is garbage until a
// function or script object refers to it.
#pragma once

#include "script/core/function.h"

// A whole script, or the text of an eval.
scr_function *scr_compile(scr_state *state, const char *source_name, const char *source);

// A function from the texts that the Function constructor is given; `parameters` ends with ')'.
scr_function *scr_compile_function_text(scr_state *state, const char *parameters, const char *body);
