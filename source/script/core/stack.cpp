// The host's operations on the value stack.
#include "script/core/conversions.h"
#include "script/core/state.h"
#include "script/text/text.h"

#include <algorithm>

namespace {

/// A lead byte from this on begins a character of four bytes, which lies above U+FFFF.
constexpr unsigned char first_four_byte_lead = 0xF0;
/// The last character that a script holds in one unit.
constexpr char32_t last_single_unit = 0xFFFF;

scr_value *frame_slot(scr_state *state, int index)
{
    // With three values in the frame, index 0 and -3 both mean the lowest and 2 and -1 the top
    // one; 3 and -4 raise an error.
    const std::ptrdiff_t size = state->top - state->bottom;
    if (index >= size || index < -size)
        scr_raise_error(state, "stack error!");
    return (index < 0 ? state->top : state->bottom) + index;
}

/// Whether a text as scripts hold it is already well-formed UTF-8: it has no surrogate and no malformed byte.
bool is_well_formed_utf8(std::string_view text)
{
    for (std::size_t offset = 0; offset < text.size();) {
        const auto [character, size] = scr_utf8_decode(&text[offset]);
        // The size tells a malformed byte from a replacement character that is really in the text,
        // since U+FFFD itself takes three bytes.
        if (kx::is_surrogate(character) || (character == kx::replacement_rune && size == 1))
            return false;
        offset += size;
    }
    return true;
}

/// The text in the host's form that scr_to_utf8 gives.
scr_value host_text_value(scr_state *state, std::string_view text)
{
    scr_text_buffer utf8{state};
    for (std::size_t offset = 0; offset < text.size();) {
        const auto [character, size] = scr_utf8_decode(&text[offset]);
        offset += size;
        char32_t rune = character;
        // Two units of three bytes each become one character of four: D83D followed by DE00 gives
        // U+1F600. If no low surrogate follows, the offset stays put and the next round decodes
        // that character by itself.
        if (kx::is_high_surrogate(character) && offset < text.size()) {
            if (const scr_decoded_char low = scr_utf8_decode(&text[offset]); kx::is_low_surrogate(low.character)) {
                rune = kx::combine_surrogates(character, low.character);
                offset += low.size;
            }
        }
        char bytes[kx::max_utf8_length];
        utf8.append({bytes, static_cast<std::size_t>(kx::encode_utf8(rune, bytes))});
    }
    return scr_text_value(state, utf8.view());
}

// Runs a conversion that may raise an error and gives the fallback if it does. The fallback
// pointer is returned as it was passed in, so it may be null.
template <auto convert>
const char *text_or_default(scr_state *state, int index, const char *fallback)
{
    const char *text = fallback;
    // Remembered so that whatever a failed conversion leaves on the stack can be discarded.
    scr_value *const top = state->top;
    if (scr_run_protected(state, [&] { text = convert(state, index); }))
        state->top = top;
    return text;
}

} // namespace

void scr_push_undefined(scr_state *state)
{
    scr_push_value(state, scr_value::undefined());
}

void scr_push_null(scr_state *state)
{
    scr_push_value(state, scr_value::null());
}

void scr_push_boolean(scr_state *state, bool value)
{
    scr_push_value(state, scr_value::boolean(value));
}

void scr_push_number(scr_state *state, double value)
{
    scr_push_value(state, scr_value::number(value));
}

void scr_push_text(scr_state *state, const char *text)
{
    scr_push_value(state, scr_text_value(state, text));
}

void scr_push_text_n(scr_state *state, const char *bytes, std::size_t size)
{
    scr_push_value(state, scr_text_value(state, scr_until_nul({bytes, size})));
}

void scr_push_utf8(scr_state *state, const char *text)
{
    // Only a character of four bytes has another form in the interpreter.
    const std::string_view bytes = text;
    // The cast matters where char is signed: there the byte F0 is -16 and would never reach the
    // limit.
    const auto leads_four_bytes = [](char byte) { return static_cast<unsigned char>(byte) >= first_four_byte_lead; };
    if (std::none_of(bytes.begin(), bytes.end(), leads_four_bytes))
        return scr_push_text(state, text);

    scr_text_buffer units{state};
    for (std::size_t offset = 0; offset < bytes.size();) {
        const auto [rune, length] = kx::decode_utf8(bytes.substr(offset));
        // Splits a character above U+FFFF into its surrogates, the reverse of host_text_value:
        // U+1F600 is appended as D83D and then DE00.
        if (rune > last_single_unit) {
            char16_t pair[2];
            const int count = kx::encode_utf16(rune, pair);
            for (int i = 0; i < count; ++i)
                units.append_char(pair[i]);
        } else {
            // Copies the bytes instead of encoding the decoded character again, so they go in
            // exactly as the host passed them.
            units.append(bytes.substr(offset, static_cast<std::size_t>(length)));
        }
        offset += static_cast<std::size_t>(length);
    }
    units.push();
}

void scr_push_literal(scr_state *state, const char *text)
{
    scr_push_value(state, scr_value::literal(text));
}

void scr_push_char(scr_state *state, char16_t character)
{
    // Character 0 stands for no character and pushes undefined.
    scr_push_value(state, character ? scr_char_value(character) : scr_value::undefined());
}

void scr_push_object(scr_state *state, scr_object *object)
{
    scr_push_value(state, scr_value::object(object));
}

void scr_push_copy(scr_state *state, int index)
{
    scr_push_value(state, state->value_at(index));
}

void scr_push_global(scr_state *state)
{
    scr_push_object(state, state->global);
}

void scr_push_current_function(scr_state *state)
{
    // The function of a running call lies just below the frame, because a call pushes it before
    // the receiver, which becomes index 0. Outside a call there is no such slot to read.
    scr_push_value(state, state->trace_depth > 0 ? state->bottom[-1] : scr_value::undefined());
}

bool scr_is_defined(scr_state *state, int index)
{
    return !scr_is_undefined(state, index);
}

bool scr_is_undefined(scr_state *state, int index)
{
    return state->value_at(index).is_undefined();
}

bool scr_is_null(scr_state *state, int index)
{
    return state->value_at(index).is_null();
}

bool scr_is_object(scr_state *state, int index)
{
    return state->value_at(index).is_object();
}

bool scr_is_array(scr_state *state, int index)
{
    return scr_object_of_class(state->value_at(index), SCR_CLASS_ARRAY) != nullptr;
}

bool scr_is_callable(scr_state *state, int index)
{
    return scr_value_is_callable(state->value_at(index));
}

// Looks at the top value and leaves it on the stack.
const char *scr_typeof(scr_state *state)
{
    const scr_value &value = state->value_at(-1);
    if (value.is_undefined())
        return "undefined";
    if (value.is_boolean())
        return "boolean";
    if (value.is_number())
        return "number";
    if (value.is_text())
        return "string";
    // Null ends up here and gives "object", and so does a callable object of the script class. The
    // class is read only once the value is known to be callable, and hence an object.
    return scr_value_is_callable(value) && value.as_object()->type != SCR_CLASS_SCRIPT ? "function" : "object";
}

bool scr_to_boolean(scr_state *state, int index)
{
    return scr_value_to_boolean(state->value_at(index));
}

double scr_to_number(scr_state *state, int index)
{
    return scr_value_to_number(state, state->value_at(index));
}

int scr_to_integer(scr_state *state, int index)
{
    return scr_double_to_int(scr_to_number(state, index));
}

std::int32_t scr_to_int32(scr_state *state, int index)
{
    return scr_double_to_int32(scr_to_number(state, index));
}

std::uint32_t scr_to_uint32(scr_state *state, int index)
{
    // Keeps the 32 bits and reads them as unsigned, so -1 gives 4294967295.
    return static_cast<std::uint32_t>(scr_to_int32(state, index));
}

const char *scr_to_text(scr_state *state, int index)
{
    return scr_value_to_text(state, state->value_at(index)).data();
}

// Gives text in which surrogate pairs have been joined into characters of four bytes, the form the
// host uses. Text that is already well formed is returned without building a new one.
const char *scr_to_utf8(scr_state *state, int index)
{
    scr_value &slot = state->value_at(index);
    const std::string_view text = scr_value_to_text(state, slot);
    if (is_well_formed_utf8(text))
        return text.data();
    // The new text replaces the value in the slot, so that the stack holds the text the returned
    // pointer refers to. Reading the slot afterwards gives the host's form.
    slot = host_text_value(state, text);
    return scr_value_to_text(state, slot).data();
}

const char *scr_to_text_or_default(scr_state *state, int index, const char *fallback)
{
    return text_or_default<scr_to_text>(state, index, fallback);
}

const char *scr_to_utf8_or_default(scr_state *state, int index, const char *fallback)
{
    return text_or_default<scr_to_utf8>(state, index, fallback);
}

scr_object *scr_to_callable_or_null(scr_state *state, int index)
{
    const scr_value &value = state->value_at(index);
    // Null and undefined mean that no function was given; anything else that cannot be called
    // raises an error.
    if (value.is_nullish())
        return nullptr;
    if (!scr_value_is_callable(value))
        scr_raise_type_error(state, "not a function");
    return value.as_object();
}

void *scr_get_userdata(scr_state *state, int index, const char *tag)
{
    const scr_object *object = scr_object_of_class(state->value_at(index), SCR_CLASS_USERDATA);
    // Tags are compared by their characters, so equal tags at different addresses match. The
    // caller may cast the returned pointer only because the tag has been checked here.
    if (!object || std::strcmp(object->user.tag, tag) != 0)
        scr_raise_type_error(state, "not a %s", tag);
    return object->user.data;
}

void scr_pop(scr_state *state, int count)
{
    // A negative count would move the top upwards, and one that is too large would reach below the
    // frame. Either one empties the frame before raising the error.
    if (count < 0 || count > state->top - state->bottom) {
        state->top = state->bottom;
        scr_raise_error(state, "stack underflow!");
    }
    state->drop(count);
}

void scr_move_top_to(scr_state *state, int index)
{
    // The index is resolved while the moved value is still on the stack. With a, b, c and index
    // -3, c replaces a and the stack becomes c, b.
    scr_value *slot = frame_slot(state, index);
    *slot = state->pop();
}

void scr_remove(scr_state *state, int index)
{
    scr_value *slot = frame_slot(state, index);
    // Closes the gap by moving the values above it down one slot: removing index 0 from a, b, c
    // leaves b, c. The last slot then holds a duplicate, which is dropped.
    std::copy(slot + 1, state->top, slot);
    state->drop();
}

// Moves the top value below the count - 1 values under it: with a count of 3, a, b, c becomes c,
// a, b. A count of 1 or less changes nothing, and one larger than the frame raises an error in
// frame_slot.
void scr_rotate(scr_state *state, int count)
{
    if (count <= 1)
        return;
    scr_value *slot = frame_slot(state, -count);
    // Saved first, because the shift overwrites the top slot.
    const scr_value moved = state->peek();
    // Copies from the top down, since the ranges overlap and a forward copy would overwrite values
    // before they were moved.
    std::copy_backward(slot, state->top - 1, state->top);
    *slot = moved;
}
