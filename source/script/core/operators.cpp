/*
 * Works on pairs of values whose kinds may differ by bringing both to kinds that can be combined
 * or compared. Addition, ordering and loose equality may overwrite an object operand with its
 * primitive, so the caller's slot then holds the converted value. Loose equality ends in strict
 * equality once the kinds agree, and strict equality converts nothing.
 */
#include "script/core/operators.h"

#include "script/core/conversions.h"
#include "script/core/state.h"

scr_value scr_add(scr_state *state, scr_value &a, scr_value &b)
{
    scr_to_primitive(state, a, scr_hint::none);
    scr_to_primitive(state, b, scr_hint::none);
    // Tested after the conversions, because an object may have become text. 1 + "2" gives "12",
    // while 1 + true gives 2.
    if (!a.is_text() && !b.is_text())
        return scr_value::number(scr_value_to_number(state, a) + scr_value_to_number(state, b));

    const scr_text head = scr_value_to_indexed_text(state, a);
    return head.joined_with(state, scr_value_to_indexed_text(state, b));
}

std::partial_ordering scr_compare(scr_state *state, scr_value &a, scr_value &b)
{
    scr_to_primitive(state, a, scr_hint::number);
    scr_to_primitive(state, b, scr_hint::number);
    // "10" sorts before "9" as two texts, but "10" against 9 is compared as numbers. NaN makes the
    // result unordered.
    if (a.is_text() && b.is_text())
        return a.as_text() <=> b.as_text();
    return scr_value_to_number(state, a) <=> scr_value_to_number(state, b);
}

bool scr_loose_equal(scr_state *state, scr_value &a, scr_value &b)
{
    if (a.is_object() != b.is_object() && !a.is_nullish() && !b.is_nullish())
        scr_to_primitive(state, a.is_object() ? a : b, scr_hint::none);

    // Settled before the number conversion, where null would count as 0 and so equal 0.
    if (a.is_nullish() || b.is_nullish())
        return a.is_nullish() && b.is_nullish();
    if (a.kind() == b.kind() || (a.is_text() && b.is_text()))
        return scr_strict_equal(a, b);
    return scr_value_to_number(state, a) == scr_value_to_number(state, b);
}

bool scr_strict_equal(const scr_value &a, const scr_value &b)
{
    switch (a.kind()) {
    case SCR_KIND_UNDEFINED:
    case SCR_KIND_NULL:
        return a.kind() == b.kind();
    case SCR_KIND_BOOLEAN:
        return b.is_boolean() && a.as_boolean() == b.as_boolean();
    case SCR_KIND_NUMBER:
        return b.is_number() && a.as_number() == b.as_number();
    case SCR_KIND_OBJECT:
        return b.is_object() && a.as_object() == b.as_object();
    default:
        return b.is_text() && a.as_text() == b.as_text();
    }
}

bool scr_instanceof(scr_state *state, const scr_value &value, const scr_value &function)
{
    // Checked first, so that a bad right operand raises even when the left one is a primitive.
    if (!scr_value_is_callable(function))
        scr_raise_type_error(state, "instanceof: invalid operand");
    if (!value.is_object())
        return false;

    scr_object_read(state, function.as_object(), scr_key::prototype);
    const scr_value prototype = state->pop();
    if (!prototype.is_object())
        scr_raise_type_error(state, "instanceof: 'prototype' property is not an object");
    return scr_inherits_from(value.as_object(), prototype.as_object());
}
