// Array: ECMA-262 5.1, 15.4. Lengths and indices are ints.
#include "script/builtins/array_like.h"
#include "script/builtins/array_sort.h"
#include "script/core/operators.h"

namespace {

// Makes holes at the end count, which storing the elements alone would not do.
void write_length(scr_state *state, scr_object *array, int length)
{
    scr_object_write(state, array, scr_key::length, scr_value::number(length));
}

// Stores `count` arguments, starting with `first_argument`, as the elements from `index` on.
void write_arguments(scr_state *state, const scr_array_like &elements, int index, int first_argument, int count)
{
    for (int i = 0; i < count; ++i)
        elements.write(index + i, state->value_at(first_argument + i));
}

void scr_array_construct(scr_state *state)
{
    const int count = scr_argument_count(state);
    scr_object *array = scr_push_array(state);
    // A single number is a length, not an element: Array(3) has three holes, while Array("3")
    // holds one text. Either way the array pushed above is left on the stack as the result.
    if (count == 1 && state->value_at(1).is_number())
        return scr_object_write(state, array, scr_key::length, state->value_at(1));
    for (int i = 0; i < count; ++i)
        scr_object_write(state, array, scr_index_key(i), state->value_at(1 + i));
}

void scr_array_is_array(scr_state *state)
{
    scr_push_boolean(state, scr_is_array(state, 1));
}

// ---- Making texts and new arrays

// ECMA-262 5.1, 15.4.4.3: each element as its own toLocaleString gives it.
enum class Elements { as_text, localized };

void join(scr_state *state, const scr_array_like &elements, std::string_view separator,
          Elements conversion = Elements::as_text)
{
    scr_text_buffer text{state};
    int separators = 0;
    for (int index = elements.next(0); index < elements.length(); index = elements.next(index + 1)) {
        // Separators are written only when an element turns up, one for each index passed since
        // the previous one, so holes need no turn of their own. With elements at 0 and 2 and a
        // length of 3, this appends 0 separators, then 2, and the line after the loop appends 3 -
        // 1 - 2 = 0.
        text.append_repeated(separator, index - std::exchange(separators, index));
        elements.read(index);
        // Null and undefined add no text, but their separators still count.
        if (!state->peek().is_nullish()) {
            if (conversion == Elements::localized)
                scr_call_own_method(state, "toLocaleString");
            text.append(scr_value_to_text(state, state->peek()));
        }
        state->drop();
    }
    text.append_repeated(separator, elements.length() - 1 - separators);
    text.push();
}

void scr_array_join(scr_state *state)
{
    const scr_array_like elements{state};
    join(state, elements, scr_is_defined(state, 1) ? scr_to_text(state, 1) : ",");
}

void scr_array_to_string(scr_state *state)
{
    join(state, scr_array_like{state}, ",");
}

void scr_array_to_locale_string(scr_state *state)
{
    join(state, scr_array_like{state}, ",", Elements::localized);
}

void scr_array_concat(scr_state *state)
{
    scr_to_object(state, state->value_at(0));
    scr_object *result = scr_push_array(state);
    int length = 0;
    // Slot 0 holds the this value, which comes before the arguments in the result.
    for (int i = 0; i <= scr_argument_count(state); ++i) {
        // The length is tracked apart from what is stored, so holes at the end of a part keep
        // their room. If the first part has length 1 and the second length 2, the second starts at
        // 1 and the total becomes 3, even if its last element is missing.
        const int start = length;
        if (scr_is_array(state, i)) {
            const scr_array_like part{state, i};
            length = scr_array_like::grown_length(state, start, part.length());
            part.copy_to(result, start, 0, part.length());
            state->drop();
        } else {
            length = scr_array_like::grown_length(state, start, 1);
            scr_object_write(state, result, scr_index_key(start), state->value_at(i));
        }
    }
    write_length(state, result, length);
}

void scr_array_slice(scr_state *state)
{
    const scr_array_like elements{state};
    // Negative positions count from the end: with five elements, slice(-2) copies from 3 up to,
    // but not including, 5.
    const int first = scr_relative_position(scr_to_integer(state, 1), elements.length());
    const int end = scr_relative_position(scr_integer_or(state, 2, elements.length()), elements.length());
    elements.copy_to(scr_push_array(state), 0, first, end);
}

// ---- Changing the elements

template <bool from_front>
void remove_one(scr_state *state)
{
    const scr_array_like elements{state};
    if (elements.length() == 0) {
        // The length is written even when nothing is removed, since an array-like object may not
        // have had one.
        elements.write_length(0);
        return scr_push_undefined(state);
    }
    const int last = elements.length() - 1;
    // Has to be read first, because the steps below overwrite or delete it; the value stays on the
    // stack as the result. A shift on [a, b, c] then moves two elements down, giving [b, c, c],
    // and deletes index 2.
    elements.read(from_front ? 0 : last);
    if (from_front)
        elements.move(1, 0, last);
    elements.scr_delete_index(last);
    elements.write_length(last);
}

template <bool at_front>
void add_arguments(scr_state *state)
{
    const int count = scr_argument_count(state);
    const scr_array_like elements{state};
    const int length = scr_array_like::grown_length(state, elements.length(), count);
    // The old elements must make room before the arguments are stored: unshift(x, y) on [a, b]
    // first gives [a, b, a, b] and then [x, y, a, b]. A push needs no move and writes from the old
    // length on.
    if (at_front)
        elements.move(0, count, elements.length());
    write_arguments(state, elements, at_front ? 0 : elements.length(), 1, count);
    elements.write_length(length);
    scr_push_number(state, length);
}

constexpr scr_native_fn scr_array_pop = remove_one<false>;
constexpr scr_native_fn scr_array_shift = remove_one<true>;
constexpr scr_native_fn scr_array_push = add_arguments<false>;
constexpr scr_native_fn scr_array_unshift = add_arguments<true>;

void scr_array_reverse(scr_state *state)
{
    scr_array_like{state}.reverse();
    // The result is the this value itself, reversed in place, not a new array.
    scr_push_copy(state, 0);
}

void scr_array_splice(scr_state *state)
{
    scr_pad_arguments(state, 2);
    const scr_array_like elements{state};
    const int start = scr_relative_position(scr_to_integer(state, 1), elements.length());
    // Limited to what lies after start, so that start + removed does not pass the end. For
    // splice(1, 2, x) on [a, b, c, d], start is 1, removed 2, added 1, and the new length 4 - 2 +
    // 1 = 3.
    const int removed = std::clamp(scr_to_integer(state, 2), 0, elements.length() - start);
    const int added = std::max(scr_argument_count(state) - 2, 0);
    const int length = scr_array_like::grown_length(state, elements.length() - removed, added);

    scr_object *result = scr_push_array(state);
    elements.copy_to(result, 0, start, start + removed);
    write_length(state, result, removed);

    // The removed elements have been copied out by now, so the tail may overwrite them. In the
    // example, d moves from 3 to 2, index 3 is deleted, and x is written at 1, giving [a, x, d].
    // If the array grows, the range to delete is empty. Storing the arguments before the move
    // would destroy elements of the tail.
    if (added != removed)
        elements.move(start + removed, start + added, elements.length() - removed - start);
    elements.delete_range(length, elements.length());
    write_arguments(state, elements, start, 3, added);
    elements.write_length(length);
}

// ---- Searching

// Steps through the indices that have elements, in either direction.
class Cursor {
public:
    // Begins one step before start, so that the first push_next considers start itself. Only a
    // reference to the elements is kept, so they must outlive the cursor.
    Cursor(const scr_array_like &elements, int start, int step) : elements_(elements), index_(start - step), step_(step)
    {
    }

    int index() const { return index_; }

    // Pushes the next element, or returns false.
    bool push_next()
    {
        // The next index is looked up only when asked for, not listed in advance. Running off
        // either end gives an index out of range, which ends the walk with nothing pushed.
        index_ = step_ > 0 ? elements_.next(index_ + 1) : elements_.previous(index_ - 1);
        if (index_ < 0 || index_ >= elements_.length())
            return false;
        elements_.read(index_);
        return true;
    }

private:
    const scr_array_like &elements_;
    int index_;
    int step_;
};

template <int step>
void search(scr_state *state)
{
    scr_pad_arguments(state, 2);
    const scr_array_like elements{state};
    const int length = elements.length();
    if (length == 0)
        return scr_push_number(state, -1);

    const int from = scr_integer_or(state, 2, step > 0 ? 0 : length - 1);
    // A position too far before the front means 0 going forward, but -1 going backward, where
    // nothing is left to look at. With five elements and a from of -7, indexOf searches everything
    // and lastIndexOf nothing; with -2, both start at 3.
    const int start =
        step > 0 ? scr_relative_position(from, length) : std::clamp(from < 0 ? from + length : from, -1, length - 1);
    // Each element is popped as it is compared, so the stack does not grow. NaN is never found, as
    // it is not strictly equal to itself, and holes are skipped, so a search for undefined does
    // not match them.
    for (Cursor cursor{elements, start, step}; cursor.push_next();)
        if (scr_strict_equal(state->pop(), state->value_at(1)))
            return scr_push_number(state, cursor.index());
    scr_push_number(state, -1);
}

constexpr scr_native_fn scr_array_index_of = search<1>;
constexpr scr_native_fn scr_array_last_index_of = search<-1>;

// ---- Methods that take a callback

scr_array_like elements_for_callback(scr_state *state)
{
    // Slot 2 is the callback's this value. Padding makes it undefined when the caller gave none,
    // so visit_elements can copy it without a check.
    scr_pad_arguments(state, 2);
    const scr_array_like elements{state};
    if (!scr_is_callable(state, 1))
        scr_raise_type_error(state, "callback is not a function");
    return elements;
}

// Calls the callback on each element, and then `proceed` with the index, the element and the result; it returns
// false to stop. The result says whether the end was reached.
template <class Proceed>
bool visit_elements(scr_state *state, const scr_array_like &elements, Proceed proceed)
{
    for (Cursor cursor{elements, 0, 1}; cursor.push_next();) {
        // Builds the call on top of the element: callback, its this value, element, index, object.
        // After the first two pushes the element is at peek(2). The call replaces these five with
        // its result, so proceed finds the element at peek(1) and the result on top. Dropping both
        // brings back whatever the caller had pushed before, such as the new array of map or
        // filter.
        scr_push_copy(state, 1);
        scr_push_copy(state, 2);
        scr_push_value(state, state->peek(2));
        scr_push_number(state, cursor.index());
        scr_push_copy(state, 0);
        scr_call(state, 3);

        const bool more = proceed(cursor.index(), state->peek(1), state->peek());
        state->drop(2);
        if (!more)
            return false;
    }
    return true;
}

bool all_results_are(scr_state *state, bool expected)
{
    // Stops at the first result that differs from the expected one. Without elements the answer is
    // true, so every gives true and some, which negates it, gives false.
    return visit_elements(state, elements_for_callback(state),
                          [expected](int, const scr_value &, const scr_value &result) {
                              return scr_value_to_boolean(result) == expected;
                          });
}

void scr_array_every(scr_state *state)
{
    scr_push_boolean(state, all_results_are(state, true));
}

void scr_array_some(scr_state *state)
{
    scr_push_boolean(state, !all_results_are(state, false));
}

void scr_array_for_each(scr_state *state)
{
    visit_elements(state, elements_for_callback(state), [](int, const scr_value &, const scr_value &) { return true; });
    scr_push_undefined(state);
}

void scr_array_map(scr_state *state)
{
    const scr_array_like elements = elements_for_callback(state);
    scr_object *mapped = scr_push_array(state);
    // Set in advance, so that holes, for which the callback is not called, still count in the new
    // array.
    mapped->length = elements.length();
    visit_elements(state, elements, [&](int index, const scr_value &, const scr_value &result) {
        scr_object_write(state, mapped, scr_index_key(index), result);
        return true;
    });
}

void scr_array_filter(scr_state *state)
{
    const scr_array_like elements = elements_for_callback(state);
    scr_object *chosen = scr_push_array(state);
    int count = 0;
    visit_elements(state, elements, [&](int, const scr_value &element, const scr_value &result) {
        // The count goes up only for a kept element, so the result has no gaps: keeping indices 1
        // and 4 stores them at 0 and 1. What is stored is the value the callback was given, even
        // if the callback has since changed the array.
        if (scr_value_to_boolean(result))
            scr_object_write(state, chosen, scr_index_key(count++), element);
        return true;
    });
}

template <int step>
void reduce(scr_state *state)
{
    const scr_array_like elements = elements_for_callback(state);
    Cursor cursor{elements, step > 0 ? 0 : elements.length() - 1, step};
    // Without an initial value, the first element found becomes the running value and the loop
    // goes on after it. The number of arguments decides, not the value, so an undefined passed on
    // purpose counts as an initial value.
    if (scr_argument_count(state) >= 2)
        scr_push_copy(state, 2);
    else if (!cursor.push_next())
        scr_raise_type_error(state, "no initial value");

    while (cursor.push_next()) {
        // The stack holds the running value and the element. Pushing the callback and rotating
        // three puts it below both; pushing undefined and rotating again puts the this value
        // between them, giving callback, undefined, running value, element. Index and object
        // complete the four arguments, and the call leaves its result as the next running value.
        // After the last turn that is the result of the whole method.
        scr_push_copy(state, 1);
        scr_rotate(state, 3);
        scr_push_undefined(state);
        scr_rotate(state, 3);
        scr_push_number(state, cursor.index());
        scr_push_copy(state, 0);
        scr_call(state, 4);
    }
}

// The step alone sets the direction: reduceRight on [1, 2, 3] without an initial value starts from
// 3 and goes on with 2 and 1.
constexpr scr_native_fn scr_array_reduce = reduce<1>;
constexpr scr_native_fn scr_array_reduce_right = reduce<-1>;

constexpr scr_method methods[] = {
    {"Array.prototype.toString", scr_array_to_string, 0},
    {"Array.prototype.toLocaleString", scr_array_to_locale_string, 0},
    {"Array.prototype.concat", scr_array_concat, 0},
    {"Array.prototype.join", scr_array_join, 1},
    {"Array.prototype.pop", scr_array_pop, 0},
    {"Array.prototype.push", scr_array_push, 0},
    {"Array.prototype.reverse", scr_array_reverse, 0},
    {"Array.prototype.shift", scr_array_shift, 0},
    {"Array.prototype.slice", scr_array_slice, 2},
    {"Array.prototype.sort", scr_array_sort, 1},
    {"Array.prototype.splice", scr_array_splice, 0},
    {"Array.prototype.unshift", scr_array_unshift, 0},
    {"Array.prototype.indexOf", scr_array_index_of, 1},
    {"Array.prototype.lastIndexOf", scr_array_last_index_of, 1},
    {"Array.prototype.every", scr_array_every, 1},
    {"Array.prototype.some", scr_array_some, 1},
    {"Array.prototype.forEach", scr_array_for_each, 1},
    {"Array.prototype.map", scr_array_map, 1},
    {"Array.prototype.filter", scr_array_filter, 1},
    {"Array.prototype.reduce", scr_array_reduce, 1},
    {"Array.prototype.reduceRight", scr_array_reduce_right, 1},
};

constexpr scr_method static_methods[] = {{"Array.isArray", scr_array_is_array, 1}};

} // namespace

void scr_init_array(scr_state *state)
{
    // The same function serves for calling and constructing, so Array(3) and new Array(3) give the
    // same result.
    scr_define_class(state, state->prototypes.array,
                     {"Array", 0, scr_array_construct, scr_array_construct, methods, static_methods});
}
