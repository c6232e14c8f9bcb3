// The operators whose meaning depends on the types of their operands. They convert stack slots in place.
#pragma once

#include "script/core/value.h"

#include <compare>

struct scr_state;

scr_value scr_add(scr_state *state, scr_value &a, scr_value &b);
std::partial_ordering scr_compare(scr_state *state, scr_value &a, scr_value &b);
bool scr_loose_equal(scr_state *state, scr_value &a, scr_value &b);
bool scr_strict_equal(const scr_value &a, const scr_value &b);
bool scr_instanceof(scr_state *state, const scr_value &value, const scr_value &function);
