// RegExp: ECMA-262 5.1, 15.10.
#include "script/builtins/regexp.h"

#include "script/builtins/library.h"
#include "support/scope.h"

namespace {

constexpr std::string_view flag_letters = "gim";

scr_object *this_regexp(scr_state *state)
{
    scr_object *regexp = scr_object_of_class(state->value_at(0), SCR_CLASS_REGEXP);
    if (!regexp)
        scr_raise_type_error(state, "not a regexp");
    return regexp;
}

[[noreturn]] void refuse_flag(scr_state *state, char16_t letter)
{
    scr_raise_syntax_error(state, "invalid regular expression flag: '%s'", scr_utf8_encode(letter).bytes.data());
}

int parse_flags(scr_state *state, std::string_view letters)
{
    int flags = 0;
    int repeated = 0;
    scr_for_each_char(letters, [&](char16_t letter) {
        const int flag = scr_regexp_flag(letter);
        if (!flag)
            refuse_flag(state, letter);
        repeated |= flags & flag;
        flags |= flag;
    });
    for (const char letter : flag_letters)
        if (repeated & scr_regexp_flag(letter))
            refuse_flag(state, letter);
    return flags;
}

void scr_regexp_construct(scr_state *state)
{
    scr_pad_arguments(state, 2);
    scr_value &pattern = state->value_at(1);
    if (const scr_object *original = scr_object_of_class(pattern, SCR_CLASS_REGEXP)) {
        if (scr_is_defined(state, 2))
            scr_raise_type_error(state, "cannot supply flags when creating one RegExp from another");
        scr_new_regexp(state, original->regexp.source, original->regexp.flags);
        return;
    }

    if (pattern.is_undefined())
        pattern = scr_value::literal("");
    scr_value_to_indexed_text(state, pattern);
    const int flags = scr_is_defined(state, 2) ? parse_flags(state, scr_to_text(state, 2)) : 0;
    scr_new_regexp(state, pattern, flags);
}

void scr_regexp_call(scr_state *state)
{
    if (scr_object_of_class(state->value_at(1), SCR_CLASS_REGEXP) && scr_is_undefined(state, 2))
        scr_push_copy(state, 1);
    else
        scr_regexp_construct(state);
}

// The search of exec and test: a global expression resumes at lastIndex and moves it.
bool search_next(scr_state *state, scr_object *regexp, const scr_text &text, scr_regex_captures &captures)
{
    if (!(regexp->regexp.flags & SCR_REGEXP_GLOBAL))
        return scr_regexp_search(state, regexp, text.bytes(), 0, captures);

    // lastIndex counts bytes, so a script can set it inside a character; the search starts after that character.
    int &last_index = regexp->regexp.last_index;
    int start = last_index;
    while (start >= 0 && start < text.size() && scr_utf8_is_continuation(text.bytes()[start]))
        ++start;
    const bool found =
        start >= 0 && start <= text.size() && scr_regexp_search(state, regexp, text.bytes(), start, captures);
    last_index = found ? captures.end() : 0;
    return found;
}

void scr_regexp_exec(scr_state *state)
{
    scr_pad_arguments(state, 1);
    scr_text_argument(state, 1);
    scr_regexp_exec_text(state, this_regexp(state), state->value_at(1));
}

void scr_regexp_test(scr_state *state)
{
    scr_pad_arguments(state, 1);
    scr_object *regexp = this_regexp(state);
    scr_regex_captures captures;
    scr_push_boolean(state, search_next(state, regexp, scr_text_argument(state, 1), captures));
}

void scr_regexp_to_string(scr_state *state)
{
    const scr_regexp_data &regexp = this_regexp(state)->regexp;
    scr_text_buffer text{state};
    scr_append_regexp_literal(text, regexp.source.as_text(), regexp.flags);
    text.push();
}

constexpr scr_method methods[] = {
    {"RegExp.prototype.toString", scr_regexp_to_string, 0},
    {"RegExp.prototype.test", scr_regexp_test, 0},
    {"RegExp.prototype.exec", scr_regexp_exec, 0},
};

} // namespace

scr_object *scr_new_regexp(scr_state *state, scr_value pattern, int flags)
{
    const std::string_view source = pattern.as_text();
    const int engine_flags = (flags & SCR_REGEXP_IGNORE_CASE ? SCR_REGEX_ICASE : 0) |
                             (flags & SCR_REGEXP_MULTILINE ? SCR_REGEX_MULTILINE : 0);
    const char *error = nullptr;
    scr_regex *program =
        state->regex_cache.compile(state->memory, scr_find_key(state, source), source.data(), engine_flags, error);
    if (!program)
        scr_raise_syntax_error(state, "regular expression: %s", error);

    const kx::Defer drop{[&] { scr_regex_drop(state->memory, program); }};
    scr_object *regexp = scr_push_instance(state, SCR_CLASS_REGEXP, state->prototypes.regexp);
    regexp->regexp = {pattern, scr_regex_keep(program), flags, 0};
    return regexp;
}

bool scr_regexp_search(scr_state *state, const scr_object *regexp, std::string_view text, int start,
                       scr_regex_captures &captures)
{
    const scr_regex_result result = scr_regex_match(state->memory, *regexp->regexp.program, text, start, captures);
    if (result == scr_regex_result::too_many_choices)
        scr_throw_stack_overflow(state);
    return result == scr_regex_result::matched;
}

void scr_regexp_exec_text(scr_state *state, scr_object *regexp, const scr_value &input)
{
    const scr_text text{input};
    scr_regex_captures captures;
    if (!search_next(state, regexp, text, captures))
        return scr_push_null(state);

    scr_object *result = scr_push_array(state);
    scr_insert_property(state, result, scr_key::input, input, 0);
    scr_insert_property(state, result, scr_key::index, scr_value::number(text.index_of(captures.start())), 0);
    for (int i = 0; i < captures.count; ++i)
        scr_append(state, result, scr_text_value(state, captures.group(text.bytes(), i)));
}

void scr_append_regexp_literal(scr_text_buffer &buffer, std::string_view source, int flags)
{
    buffer.append('/');
    buffer.append(source);
    buffer.append('/');
    for (const char letter : flag_letters)
        if (flags & scr_regexp_flag(letter))
            buffer.append(letter);
}

void scr_init_regexp(scr_state *state)
{
    scr_define_class(state, state->prototypes.regexp, {"RegExp", 1, scr_regexp_call, scr_regexp_construct, methods});
}
