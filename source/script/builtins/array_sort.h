#pragma once

#include "script/script.h"

// Array.prototype.sort: stable; undefined values come after the others, and holes last.
void scr_array_sort(scr_state *state);
