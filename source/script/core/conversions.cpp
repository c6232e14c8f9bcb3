/*
 * Turns script values into primitives, numbers and texts, in place in the caller's slot. The
 * number and text conversions first call scr_to_primitive, which replaces an object by what its
 * own methods return, and then switch on the kind that is left. Those methods are called like any
 * script function, so a conversion may run code and may throw.
 */
#include "script/core/conversions.h"

#include "script/core/state.h"

namespace {

// Leaves the stack as high as it was on every return. When the method returns an object, the slot
// keeps the original, so the caller can try the other method on it.
bool convert_with(scr_state *state, scr_value &slot, scr_key method)
{
    scr_object_read(state, slot.as_object(), method);
    if (!scr_value_is_callable(state->peek())) {
        state->drop();
        return false;
    }
    scr_push_value(state, slot);
    scr_call(state, 0);

    const scr_value result = state->pop();
    if (!result.is_object())
        slot = result;
    return !result.is_object();
}

std::string_view number_to_text(scr_state *state, scr_value &slot)
{
    scr_number_buffer buffer;
    const std::string_view text = scr_number_to_text(buffer, slot.as_number());
    // Text in the local buffer would dangle after the return, so it moves into a text value that
    // the slot holds.
    if (text.data() != buffer.data())
        return text;
    slot = scr_text_value(state, text);
    return slot.as_text();
}

} // namespace

void scr_to_primitive(scr_state *state, scr_value &slot, scr_hint hint)
{
    if (!slot.is_object())
        return;
    if (hint == scr_hint::none)
        hint = slot.as_object()->type == SCR_CLASS_DATE ? scr_hint::string : scr_hint::number;

    const scr_key first = hint == scr_hint::string ? scr_key::to_string : scr_key::value_of;
    const scr_key second = hint == scr_hint::string ? scr_key::value_of : scr_key::to_string;
    if (convert_with(state, slot, first) || convert_with(state, slot, second))
        return;

    if (state->strict)
        scr_raise_type_error(state, "cannot convert object to primitive");
    slot = scr_value::literal("[object]");
}

double scr_non_number_to_number(scr_state *state, scr_value &slot)
{
    scr_to_primitive(state, slot, scr_hint::number);
    switch (slot.kind()) {
    case SCR_KIND_UNDEFINED:
        return scr_nan;
    case SCR_KIND_NULL:
        return 0;
    case SCR_KIND_BOOLEAN:
        return slot.as_boolean();
    case SCR_KIND_NUMBER:
        return slot.as_number();
    default:
        // No object is left after scr_to_primitive, so what remains is a text.
        return scr_text_to_number(slot.as_text().data());
    }
}

std::string_view scr_value_to_text(scr_state *state, scr_value &slot)
{
    scr_to_primitive(state, slot, scr_hint::string);
    switch (slot.kind()) {
    case SCR_KIND_UNDEFINED:
        return "undefined";
    case SCR_KIND_NULL:
        return "null";
    case SCR_KIND_BOOLEAN:
        return slot.as_boolean() ? "true" : "false";
    case SCR_KIND_NUMBER:
        return number_to_text(state, slot);
    default:
        return slot.as_text();
    }
}
