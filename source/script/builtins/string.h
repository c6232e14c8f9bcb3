// The String methods that take a pattern, and what they share with the others.
#pragma once

#include "script/text/text.h"

// Converts `this` in its slot; throws a TypeError for undefined and null.
scr_text scr_string_this_text(scr_state *state);

void scr_string_match(scr_state *state);
void scr_string_replace(scr_state *state);
void scr_string_search(scr_state *state);
void scr_string_split(scr_state *state);
