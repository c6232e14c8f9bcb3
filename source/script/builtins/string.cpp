// String: ECMA-262 5.1, 15.5.
#include "script/builtins/string.h"

#include "script/builtins/library.h"
#include "script/text/unicode.h"

#include <cmath>

namespace {

void scr_string_call(scr_state *state)
{
    if (scr_argument_count(state) == 0)
        return scr_push_literal(state, "");
    scr_text_argument(state, 1);
    scr_push_copy(state, 1);
}

void scr_string_construct(scr_state *state)
{
    scr_string_call(state);
    scr_push_as_object(state, state->peek());
}

void scr_string_from_char_code(scr_state *state)
{
    scr_text_buffer text{state};
    for (int i = 1; i <= scr_argument_count(state); ++i)
        text.append_char(static_cast<char16_t>(scr_to_int32(state, i)));
    scr_push_view(state, scr_until_nul(text.view()));
}

void scr_string_value_of(scr_state *state)
{
    scr_push_value(state, scr_this_primitive(state, SCR_CLASS_STRING, "string"));
}

char16_t character_at_argument(scr_state *state)
{
    const scr_text text = scr_string_this_text(state);
    return text.char_at(scr_to_integer(state, 1));
}

void scr_string_char_at(scr_state *state)
{
    const char16_t character = character_at_argument(state);
    scr_push_value(state, character ? scr_char_value(character) : scr_value::literal(""));
}

void scr_string_char_code_at(scr_state *state)
{
    const char16_t character = character_at_argument(state);
    scr_push_number(state, character ? character : scr_nan);
}

void scr_string_concat(scr_state *state)
{
    if (scr_argument_count(state) == 0)
        return scr_push_copy(state, 0);
    scr_text_buffer text{state};
    text.append(scr_string_this_text(state).bytes());
    for (int i = 1; i <= scr_argument_count(state); ++i)
        text.append(scr_text_argument(state, i).bytes());
    text.push();
}

template <bool backwards>
void find_text(scr_state *state)
{
    scr_pad_arguments(state, 2);
    const scr_text text = scr_string_this_text(state);
    const std::string_view wanted = scr_text_argument(state, 1).bytes();
    const double position = scr_to_number(state, 2);

    const int index = backwards && std::isnan(position) ? INT_MAX : scr_double_to_int(position);
    const int start = text.offset_of(std::clamp(index, 0, text.length()));
    const std::size_t found = backwards ? text.bytes().rfind(wanted, start) : text.bytes().find(wanted, start);
    scr_push_number(state, found == std::string_view::npos ? -1 : text.index_of(static_cast<int>(found)));
}

constexpr scr_native_fn scr_string_index_of = find_text<false>;
constexpr scr_native_fn scr_string_last_index_of = find_text<true>;

void scr_string_locale_compare(scr_state *state)
{
    const std::string_view text = scr_string_this_text(state).bytes();
    scr_push_number(state, std::clamp(text.compare(scr_text_argument(state, 1).bytes()), -1, 1));
}

void scr_string_slice(scr_state *state)
{
    const scr_text text = scr_string_this_text(state);
    const int length = text.length();
    const int first = scr_relative_position(scr_to_integer(state, 1), length);
    const int end = scr_relative_position(scr_integer_or(state, 2, length), length);
    scr_push_view(state, text.slice(first, std::max(first, end)));
}

void scr_string_substring(scr_state *state)
{
    const scr_text text = scr_string_this_text(state);
    const int length = text.length();
    const int one_end = std::clamp(scr_to_integer(state, 1), 0, length);
    const int other_end = std::clamp(scr_integer_or(state, 2, length), 0, length);
    scr_push_view(state, text.slice(std::min(one_end, other_end), std::max(one_end, other_end)));
}

template <char16_t (*map)(char16_t)>
void map_characters(scr_state *state)
{
    scr_text_buffer mapped{state};
    scr_for_each_char(scr_string_this_text(state).bytes(), [&](char16_t c) { mapped.append_char(map(c)); });
    mapped.push();
}

constexpr scr_native_fn scr_string_to_lower_case = map_characters<scr_char_to_lower>;
constexpr scr_native_fn scr_string_to_upper_case = map_characters<scr_char_to_upper>;

void scr_string_trim(scr_state *state)
{
    std::string_view text = scr_skip_spaces(scr_string_this_text(state).bytes().data());
    while (!text.empty() && scr_char_is_ascii_space(text.back()))
        text.remove_suffix(1);
    scr_push_view(state, text);
}

constexpr scr_method methods[] = {
    {"String.prototype.toString", scr_string_value_of, 0},
    {"String.prototype.valueOf", scr_string_value_of, 0},
    {"String.prototype.charAt", scr_string_char_at, 1},
    {"String.prototype.charCodeAt", scr_string_char_code_at, 1},
    {"String.prototype.concat", scr_string_concat, 0},
    {"String.prototype.indexOf", scr_string_index_of, 1},
    {"String.prototype.lastIndexOf", scr_string_last_index_of, 1},
    {"String.prototype.localeCompare", scr_string_locale_compare, 1},
    {"String.prototype.match", scr_string_match, 1},
    {"String.prototype.replace", scr_string_replace, 2},
    {"String.prototype.search", scr_string_search, 1},
    {"String.prototype.slice", scr_string_slice, 2},
    {"String.prototype.split", scr_string_split, 2},
    {"String.prototype.substring", scr_string_substring, 2},
    {"String.prototype.toLowerCase", scr_string_to_lower_case, 0},
    {"String.prototype.toLocaleLowerCase", scr_string_to_lower_case, 0},
    {"String.prototype.toUpperCase", scr_string_to_upper_case, 0},
    {"String.prototype.toLocaleUpperCase", scr_string_to_upper_case, 0},
    {"String.prototype.trim", scr_string_trim, 0},
};

constexpr scr_method static_methods[] = {{"String.fromCharCode", scr_string_from_char_code, 0}};

} // namespace

scr_text scr_string_this_text(scr_state *state)
{
    if (state->value_at(0).is_nullish())
        scr_raise_type_error(state, "string function called on null or undefined");
    return scr_text_argument(state, 0);
}

void scr_init_string(scr_state *state)
{
    scr_define_class(state, state->prototypes.string,
                     {"String", 0, scr_string_call, scr_string_construct, methods, static_methods});
}
