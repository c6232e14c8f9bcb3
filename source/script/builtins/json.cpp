// JSON: ECMA-262 5.1, 15.12. Each level of nesting holds a value on the stack, which so bounds every recursion here.
#include "script/builtins/library.h"
#include "script/compiler/json_lexer.h"
#include "script/core/iterator.h"

#include <cmath>

namespace {

// The index of the reviver, or of the replacer.
constexpr int callback = 2;

// Pushes an object that holds the top value under the empty name.
scr_object *push_holder(scr_state *state)
{
    scr_object *holder = scr_push_instance(state, SCR_CLASS_OBJECT, state->prototypes.object);
    // The holder is now on top, so the value to hold is one below it.
    scr_insert_property(state, holder, scr_key::empty, state->peek(1), 0);
    return holder;
}

// Replaces the top value, which is holder[key], by what the callback makes of it.
void filter_through_callback(scr_state *state, scr_object *holder, scr_key key)
{
    // The stack grows to value, callback, holder, key, so peek(3) finds the value again. The
    // holder serves as `this`. At the end the result replaces both itself and the old value,
    // leaving the stack at its former height.
    scr_push_copy(state, callback);
    scr_push_object(state, holder);
    scr_push_value(state, scr_key_value(state, key));
    scr_push_value(state, state->peek(3));
    scr_call(state, 2);
    state->replace(2, state->peek());
}

// Visits the indices of the top object if it is an array, else its own enumerable names.
template <class Visit>
void for_each_member(scr_state *state, Visit visit)
{
    // The visitor must leave the stack as it found it. For an object that is not an array, the
    // iterator lies on top during the visits, so visitors must reach the object by pointer and not
    // by peeking.
    scr_object *object = state->peek().as_object();
    if (object->type == SCR_CLASS_ARRAY) {
        // The length is read once, so elements that a callback appends are not visited.
        for (int index = 0, length = object->length; index < length; ++index)
            visit(scr_index_key(index));
        return;
    }
    scr_object *names = scr_push_own_iterator(state, object);
    for (scr_key key; (key = scr_next_iterator(state, names)) != scr_key::none;)
        visit(key);
    state->drop();
}

// ---- Parsing. Members are defined, not assigned, so that no script runs before the whole text is read.

class Parser {
public:
    // Reads the first token at once, so that token_ holds the next token not yet consumed
    // throughout the parse.
    Parser(scr_state *state, const char *text) : state_(state), lexer_(state, text), token_(lexer_.scr_lex_json()) {}

    void parse()
    {
        scr_json_parse_value();
        // Anything after the value is an error: "1 2" fails at the 2.
        if (token_ != SCR_TOKEN_END)
            fail();
    }

private:
    [[noreturn]] void fail() const
    {
        scr_raise_syntax_error(state_, "JSON: unexpected token: %s", scr_token_name(token_).data());
    }

    [[noreturn]] void fail_expecting(const char *expected) const
    {
        scr_raise_syntax_error(state_, "JSON: unexpected token: %s (expected %s)", scr_token_name(token_).data(),
                               expected);
    }

    void advance() { token_ = lexer_.scr_lex_json(); }

    // Consumes the token only on a match, so a caller can try one alternative after another.
    bool accept(scr_token token)
    {
        if (token_ != token)
            return false;
        advance();
        return true;
    }

    void scr_json_expect(scr_token token)
    {
        if (!accept(token))
            fail_expecting(scr_token_name(token).data());
    }

    // Leaves exactly one new value on the stack, which parse_member pops into its container.
    void scr_json_parse_value()
    {
        if (accept('['))
            return parse_array();
        if (accept('{'))
            return parse_object();
        // The value must be taken before advancing, because the lexer gives the number and text of
        // its current token.
        scr_push_value(state_, primitive());
        advance();
    }

    scr_value primitive() const
    {
        if (token_ == SCR_TOKEN_NUMBER)
            return scr_value::number(lexer_.token_number());
        if (token_ == SCR_TOKEN_STRING)
            return scr_text_value(state_, lexer_.token_text());
        if (token_ == "null"_token)
            return scr_value::null();
        // Every other token ends here, including the bracket in "[1,]", where a value must follow
        // the comma.
        if (token_ != "true"_token && token_ != "false"_token)
            fail();
        return scr_value::boolean(token_ == "true"_token);
    }

    void parse_member(scr_object *object, scr_key key)
    {
        scr_json_parse_value();
        scr_insert_property(state_, object, key, state_->pop(), 0);
    }

    void parse_array()
    {
        // The array stays on the stack while its elements are parsed, and is itself the result.
        scr_object *array = scr_push_array(state_);
        if (accept(']'))
            return;
        // The key takes the old length and the increment counts the element: "[7,8]" fills 0 and 1
        // and ends with length 2.
        do
            parse_member(array, scr_index_key(array->length++));
        while (accept(','));
        scr_json_expect(']');
    }

    void parse_object()
    {
        scr_object *object = scr_push_instance(state_, SCR_CLASS_OBJECT, state_->prototypes.object);
        if (accept('}'))
            return;
        do {
            // Reached again after each comma, so "{"a":1,}" is refused at the brace.
            if (token_ != SCR_TOKEN_STRING)
                fail_expecting("string");
            // The key is made before advancing, while the lexer still holds the text of the name.
            const scr_key key = scr_make_key(state_, lexer_.token_text());
            advance();
            scr_json_expect(':');
            parse_member(object, key);
        } while (accept(','));
        scr_json_expect('}');
    }

    // The order matters: members are initialized as declared, and token_ gets its first value from
    // lexer_.
    scr_state *state_;
    scr_json_lexer lexer_;
    scr_token token_;
};

// Pushes what the reviver makes of holder[key], after it has seen that value's own members.
void scr_json_walk(scr_state *state, scr_object *holder, scr_key key)
{
    // Members come before their container: for {"a":1} the reviver sees "a" with 1, then the empty
    // name with the object. The value read here stays on the stack until the reviver's result
    // takes its place.
    scr_object_read(state, holder, key);
    if (state->peek().is_object()) {
        scr_object *object = state->peek().as_object();
        for_each_member(state, [&](scr_key member) {
            scr_json_walk(state, object, member);
            // The recursive call has left the reviver's result on top. Undefined deletes the
            // member, anything else is stored, and the drop restores the stack for the next visit.
            if (state->peek().is_undefined())
                scr_object_delete(state, object, member);
            else
                scr_object_put(state, object, member);
            state->drop();
        });
    }
    filter_through_callback(state, holder, key);
}

void json_parse(scr_state *state)
{
    Parser{state, scr_to_text(state, 1)}.parse();
    // The parsed value lies on top, where push_holder expects it. Without a callable reviver it is
    // already the result.
    if (scr_is_callable(state, callback))
        scr_json_walk(state, push_holder(state), scr_key::empty);
}

// ---- Writing

class Writer {
public:
    // outermost_ marks where the values being written begin on the stack, so the Writer must be
    // made before the first scr_json_value call.
    Writer(scr_state *state, std::string_view gap) : state_(state), text_(state), gap_(gap), outermost_(state->top) {}

    void push_text() const { text_.push(); }

    // Writes holder[key], or returns false when that has no text.
    bool scr_json_value(scr_object *holder, scr_key key, int level)
    {
        // The order is fixed: toJSON, then the replacer, then unwrapping. Each step replaces the
        // top value, so a single drop at the end balances the stack.
        scr_object_read(state_, holder, key);
        if (state_->peek().is_object())
            apply_to_json(key);
        if (scr_is_callable(state_, callback))
            filter_through_callback(state_, holder, key);

        // A wrapper such as new Number(5) is written as its primitive. Any other object passes
        // unchanged, so a container being written is the top value, as for_each_member requires.
        const scr_value value = unwrapped(state_->peek());
        // Undefined and functions have no text. The caller decides what that means: null in an
        // array, no member in an object, undefined for the whole result.
        const bool has_text = !value.is_undefined() && !scr_value_is_callable(value);
        if (has_text && value.is_object())
            write_container(value.as_object(), level);
        else if (has_text)
            write_primitive(value);
        state_->drop();
        return has_text;
    }

private:
    static scr_value unwrapped(const scr_value &value)
    {
        for (const scr_object_class type : {SCR_CLASS_BOOLEAN, SCR_CLASS_NUMBER, SCR_CLASS_STRING})
            if (const scr_object *wrapper = scr_object_of_class(value, type))
                return wrapper->primitive;
        return value;
    }

    void apply_to_json(scr_key key)
    {
        scr_get_property(state_, -1, "toJSON");
        if (!scr_is_callable(state_, -1))
            return state_->drop();
        // Puts the method below the object, which thus becomes `this` of the call. The result then
        // stands where the value stood.
        scr_rotate(state_, 2);
        scr_push_value(state_, scr_key_value(state_, key));
        scr_call(state_, 1);
    }

    void write_primitive(scr_value value)
    {
        scr_number_buffer buffer;
        if (value.is_text())
            text_.append_quoted(value.as_text());
        else if (!value.is_number())
            text_.append(scr_value_to_text(state_, value));
        else
            text_.append(std::isfinite(value.as_number()) ? scr_number_to_text(buffer, value.as_number()) : "null");
    }

    // The containers being written are on the stack, this one on top.
    void write_container(scr_object *object, int level)
    {
        // The range stops short of the top, which is this object itself. Finished values have been
        // dropped, so [a, a] passes and only an object inside itself is refused.
        for (const scr_value &outer : std::span{outermost_, state_->top - 1})
            if (outer.is_object() && outer.as_object() == object)
                scr_raise_type_error(state_, "cyclic object value");

        const bool is_array = object->type == SCR_CLASS_ARRAY;
        text_.append(is_array ? '[' : '{');
        // Comparing sizes, not counting visits, tells whether something has been written. In {a:
        // undefined, b: 1} the first member is removed again, so b counts as first and gets no
        // comma. An empty container gets no line break.
        const int start = text_.size();
        for_each_member(state_, [&](scr_key key) { write_member(object, key, text_.size() == start, level + 1); });
        if (text_.size() > start)
            start_line(level);
        text_.append(is_array ? ']' : '}');
    }

    void write_member(scr_object *object, scr_key key, bool is_first, int level)
    {
        // Taken before the comma and the name, since only writing the value shows whether it has
        // text. Truncating to this point removes all three parts of an omitted member.
        const int start = text_.size();
        if (!is_first)
            text_.append(',');
        start_line(level);
        if (object->type == SCR_CLASS_ARRAY) {
            // An element cannot be left out without shifting those after it, so null fills its
            // place.
            if (!scr_json_value(object, key, level))
                text_.append("null");
            return;
        }
        text_.append_quoted(scr_key_text{state_, key}.view());
        text_.append(gap_.empty() ? ":" : ": ");
        if (!scr_json_value(object, key, level))
            text_.truncate(start);
    }

    void start_line(int level)
    {
        if (gap_.empty())
            return;
        // Members pass a level one deeper than the closing bracket. With a gap of two spaces, the
        // 1 in {"a":[1]} is indented by four.
        text_.append('\n');
        text_.append_repeated(gap_, level);
    }

    scr_state *state_;
    scr_text_buffer text_;
    std::string_view gap_;
    scr_value *outermost_;
};

std::string_view gap_from(const scr_value &space)
{
    constexpr std::string_view widest = "          ";
    // substr cuts the count to the ten spaces available: 4 gives four, 25 gives ten, and -1 is
    // raised to none.
    if (space.is_number())
        return widest.substr(0, std::max(scr_double_to_int(space.as_number()), 0));
    // The result is a view into the argument's text, which stays in the frame while the Writer
    // uses it.
    return space.is_text() ? space.as_text().substr(0, widest.size()) : "";
}

void json_stringify(scr_state *state)
{
    // push_holder wraps the top value, so the argument is copied there first.
    scr_push_copy(state, 1);
    scr_object *holder = push_holder(state);
    Writer writer{state, gap_from(state->value_at(3))};
    if (writer.scr_json_value(holder, scr_key::empty, 0))
        writer.push_text();
    else
        scr_push_undefined(state);
}

constexpr scr_method functions[] = {{"JSON.parse", json_parse, 2}, {"JSON.stringify", json_stringify, 3}};

} // namespace

void scr_init_json(scr_state *state)
{
    scr_define_namespace(state, SCR_CLASS_JSON, "JSON", functions);
}
