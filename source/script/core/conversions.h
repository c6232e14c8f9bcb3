// The type conversions of ECMA-262 5.1, clause 9.
//
// They work on stack slots and leave the primitive or text they made in the slot, which keeps it alive.
#pragma once

#include "script/core/value.h"
#include "script/text/number_text.h"
#include "script/text/text.h"

enum class scr_hint { none, number, string };

void scr_to_primitive(scr_state *state, scr_value &slot, scr_hint hint);

inline bool scr_value_to_boolean(const scr_value &value)
{
    if (value.is_boolean())
        return value.as_boolean();
    if (value.is_number())
        return value.as_number() < 0 || value.as_number() > 0;
    return value.is_text() ? scr_text{value}.size() > 0 : value.is_object();
}

double scr_non_number_to_number(scr_state *state, scr_value &slot);

inline double scr_value_to_number(scr_state *state, scr_value &slot)
{
    return slot.is_number() ? slot.as_number() : scr_non_number_to_number(state, slot);
}

// The text is NUL-terminated, and valid while the slot keeps its value.
std::string_view scr_value_to_text(scr_state *state, scr_value &slot);

// The same, for access by character index. Whatever the slot held, it now holds a text.
inline scr_text scr_value_to_indexed_text(scr_state *state, scr_value &slot)
{
    if (slot.is_text())
        return scr_text{slot};
    const std::string_view bytes = scr_value_to_text(state, slot);
    if (!slot.is_text())
        slot = scr_value::literal(bytes.data());
    return scr_text{slot};
}
