// String.prototype.match, replace, search and split.
#include "script/builtins/library.h"
#include "script/builtins/regexp.h"
#include "script/builtins/string.h"
#include "support/ascii.h"

namespace {

// The first argument if it is a RegExp, else null.
scr_object *regexp_argument(scr_state *state)
{
    return scr_object_of_class(state->value_at(1), SCR_CLASS_REGEXP);
}

// The same, but any other value is compiled as a pattern.
scr_object *argument_as_regexp(scr_state *state)
{
    if (scr_object *regexp = regexp_argument(state))
        return regexp;
    if (scr_is_undefined(state, 1))
        return scr_new_regexp(state, scr_value::literal(""), 0);
    scr_text_argument(state, 1);
    return scr_new_regexp(state, state->value_at(1), 0);
}

// Visits the first match, or each match of a global expression. After an empty one the search skips a character.
template <class Visit>
void for_each_match(scr_state *state, const scr_object *regexp, const scr_text &text, Visit visit)
{
    scr_regex_captures match;
    for (int start = 0; start <= text.size() && scr_regexp_search(state, regexp, text.bytes(), start, match);) {
        visit(match);
        if (!(regexp->regexp.flags & SCR_REGEXP_GLOBAL))
            return;
        start = match.end() > match.start() ? match.end() : text.next_offset(match.end());
    }
}

// Builds the result of replace from the matches, given in order.
class Replacer {
public:
    Replacer(scr_state *state, const scr_text &text) : state_(state), text_(text), result_(state) {}

    void replace(const scr_regex_captures &match)
    {
        result_.append(text_.bytes().substr(copied_, match.start() - copied_));
        copied_ = match.end();
        if (scr_is_callable(state_, replacement))
            append_call_result(match);
        else
            append_expansion(match, scr_text_argument(state_, replacement).bytes());
    }

    void push_result()
    {
        result_.append(text_.bytes().substr(copied_));
        result_.push();
    }

private:
    static constexpr int replacement = 2; // the argument's index

    void append_call_result(const scr_regex_captures &match)
    {
        scr_push_copy(state_, replacement);
        scr_push_undefined(state_);
        for (int i = 0; i < match.count; ++i)
            scr_push_view(state_, match.group(text_.bytes(), i));
        scr_push_number(state_, text_.index_of(match.start()));
        scr_push_copy(state_, 0);
        scr_call(state_, match.count + 2);
        result_.append(scr_value_to_text(state_, state_->peek()));
        state_->drop();
    }

    void append_expansion(const scr_regex_captures &match, std::string_view pattern)
    {
        for (std::size_t dollar; (dollar = pattern.find('$')) != pattern.npos;) {
            result_.append(pattern.substr(0, dollar));
            const auto [meaning, size] = reference(match, &pattern[dollar]);
            result_.append(meaning);
            pattern.remove_prefix(dollar + size);
        }
        result_.append(pattern);
    }

    // What the text from a dollar sign on stands for, and how many bytes of it do. ECMA-262 5.1, table 22.
    std::pair<std::string_view, int> reference(const scr_regex_captures &match, const char *dollar) const
    {
        const std::string_view text = text_.bytes();
        switch (dollar[1]) {
        case '$':
            return {"$", 2};
        case '&':
            return {match.group(text, 0), 2};
        case '`':
            return {text.substr(0, match.start()), 2};
        case '\'':
            return {text.substr(match.end()), 2};
        default:
            break;
        }
        int group = 0;
        int size = 1;
        for (; size <= 2 && kx::is_digit(dollar[size]); ++size)
            group = group * 10 + (dollar[size] - '0');
        if (group >= 1 && group < match.count)
            return {match.group(text, group), size};
        return {"$", 1};
    }

    scr_state *state_;
    const scr_text &text_;
    scr_text_buffer result_;
    int copied_ = 0;
};

void scr_string_replace_regexp(scr_state *state, const scr_text &text, scr_object *regexp, Replacer &replacer)
{
    bool first = true;
    for_each_match(state, regexp, text, [&](const scr_regex_captures &match) {
        if (std::exchange(first, false))
            regexp->regexp.last_index = 0;
        replacer.replace(match);
    });
}

void scr_string_replace_text(const scr_text &text, const scr_text &wanted, Replacer &replacer)
{
    const std::size_t found = text.bytes().find(wanted.bytes());
    if (found == std::string_view::npos)
        return;
    const auto start = static_cast<int>(found);
    replacer.replace({.count = 1, .spans = {{{start, start + wanted.size()}}}});
}

// The result of match or split: an array on the stack that takes no more than so many texts.
class Pieces {
public:
    static constexpr std::uint32_t no_limit = UINT32_MAX;

    Pieces(scr_state *state, std::uint32_t limit) : state_(state), array_(scr_push_array(state)), limit_(limit) {}

    bool is_empty() const { return array_->length == 0; }
    bool is_full() const { return static_cast<std::uint32_t>(array_->length) >= limit_; }

    void add(std::string_view piece)
    {
        if (!is_full())
            scr_append(state_, array_, scr_text_value(state_, piece));
    }

private:
    scr_state *state_;
    scr_object *array_;
    std::uint32_t limit_;
};

void scr_string_split_text(const scr_text &text, std::string_view separator, Pieces &pieces)
{
    std::string_view rest = text.bytes();
    if (separator.empty()) {
        for (int offset = 0; offset < text.size() && !pieces.is_full(); offset = text.next_offset(offset))
            pieces.add(rest.substr(offset, text.next_offset(offset) - offset));
        return;
    }
    for (std::size_t cut; !pieces.is_full() && (cut = rest.find(separator)) != rest.npos;) {
        pieces.add(rest.substr(0, cut));
        rest.remove_prefix(cut + separator.size());
    }
    pieces.add(rest);
}

void scr_string_split_regexp(scr_state *state, const scr_text &text, const scr_object *regexp, Pieces &pieces)
{
    scr_regex_captures match;
    if (text.size() == 0 && scr_regexp_search(state, regexp, text.bytes(), 0, match))
        return;

    int cut = 0;
    for (int start = 0; start < text.size() && !pieces.is_full();) {
        if (!scr_regexp_search(state, regexp, text.bytes(), start, match) || match.start() == text.size())
            break;
        if (match.end() == cut) {
            start = text.next_offset(start);
            continue;
        }
        pieces.add(text.bytes().substr(cut, match.start() - cut));
        for (int group = 1; group < match.count; ++group)
            pieces.add(match.group(text.bytes(), group));
        start = cut = match.end();
    }
    pieces.add(text.bytes().substr(cut));
}

} // namespace

void scr_string_match(scr_state *state)
{
    const scr_text text = scr_string_this_text(state);
    scr_object *regexp = argument_as_regexp(state);
    if (!(regexp->regexp.flags & SCR_REGEXP_GLOBAL))
        return scr_regexp_exec_text(state, regexp, state->value_at(0));

    regexp->regexp.last_index = 0;
    Pieces matches{state, Pieces::no_limit};
    for_each_match(state, regexp, text,
                   [&](const scr_regex_captures &match) { matches.add(match.group(text.bytes(), 0)); });
    if (matches.is_empty())
        scr_push_null(state);
}

void scr_string_search(scr_state *state)
{
    const scr_text text = scr_string_this_text(state);
    scr_regex_captures match;
    const bool found = scr_regexp_search(state, argument_as_regexp(state), text.bytes(), 0, match);
    scr_push_number(state, found ? text.index_of(match.start()) : -1);
}

void scr_string_replace(scr_state *state)
{
    const scr_text text = scr_string_this_text(state);
    Replacer replacer{state, text};
    if (scr_object *regexp = regexp_argument(state))
        scr_string_replace_regexp(state, text, regexp, replacer);
    else
        scr_string_replace_text(text, scr_text_argument(state, 1), replacer);
    replacer.push_result();
}

void scr_string_split(scr_state *state)
{
    // ES5 15.5.4.14: the limit is taken modulo 2^32, so -1 sets none.
    const scr_text text = scr_string_this_text(state);
    Pieces pieces{state, scr_is_defined(state, 2) ? scr_to_uint32(state, 2) : Pieces::no_limit};
    if (pieces.is_full())
        return;
    if (scr_is_undefined(state, 1))
        pieces.add(text.bytes());
    else if (const scr_object *regexp = regexp_argument(state))
        scr_string_split_regexp(state, text, regexp, pieces);
    else
        scr_string_split_text(text, scr_text_argument(state, 1).bytes(), pieces);
}
