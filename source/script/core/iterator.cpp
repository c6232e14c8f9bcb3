/*
 * Lists the property names of an object in a fixed order and walks them later from a snapshot.
 * Names are gathered level by level up the prototype chain, reduced to one entry each, and sorted
 * by level and then by text. An iterator object takes over the finished list and steps through it,
 * passing over names that have since disappeared.
 */
#include "script/core/iterator.h"

#include "script/core/state.h"
#include "script/text/text.h"

namespace {

void keep_deepest_of_each_name(scr_name_list &names)
{
    // Equal keys become neighbours with the deepest level first, and std::unique keeps the first
    // of each run. Of x on levels 0 and 2, the entry for level 2 stays.
    std::ranges::sort(names, [](const scr_name_cell &a, const scr_name_cell &b) {
        return a.key != b.key ? a.key < b.key : a.level > b.level;
    });
    const scr_name_cell *end = std::unique(
        names.begin(), names.end(), [](const scr_name_cell &a, const scr_name_cell &b) { return a.key == b.key; });
    names.truncate(static_cast<int>(end - names.begin()));
}

// Compares two numbers as their decimal texts without printing them, by giving both the same number of digits.
bool decimal_text_precedes(int a, int b)
{
    // Multiplying zero never makes it longer, so widening it would loop forever.
    if (a == 0 || b == 0)
        return a < b;
    // For 9 and 10 this compares 9000000000 with 1000000000, so 10 comes first, as in text order.
    // The first of these exceeds 32 bits, hence the wider type.
    const auto widened = [](std::int64_t number) {
        constexpr std::int64_t least_with_ten_digits = 1'000'000'000;
        while (number < least_with_ten_digits)
            number *= 10;
        return number;
    };
    // 1 and 10 widen to the same number; the smaller one is then the shorter text and comes first.
    return std::pair{widened(a), a} < std::pair{widened(b), b};
}

bool name_precedes(const scr_state *state, scr_key a, scr_key b)
{
    if (scr_is_numeric_key(a) && scr_is_numeric_key(b))
        return decimal_text_precedes(scr_key_index(a), scr_key_index(b));
    return scr_key_text{state, a}.view() < scr_key_text{state, b}.view();
}

bool is_enumerable_in_chain(const scr_object *object, scr_key key)
{
    for (; object; object = object->prototype)
        if (const scr_property *property = scr_find_property(object, key); property && property->is_enumerable())
            return true;
    return false;
}

void append_character_indices(const scr_object *string, scr_name_list &names)
{
    const int length = scr_text{string->primitive}.length();
    for (int index = 0; index < length; ++index)
        if (!is_enumerable_in_chain(string, scr_index_key(index)))
            names.push({scr_index_key(index), 0});
}

} // namespace

void scr_list_names(scr_state *state, const scr_object *object, scr_name_set set, scr_name_list &names)
{
    const bool inherited = set == scr_name_set::inherited_enumerable;
    for (int level = 0; object && (level == 0 || inherited); object = object->prototype, ++level) {
        object->properties.for_each([&](const scr_property &property) {
            if (set == scr_name_set::own || property.is_enumerable())
                names.push({property.key, level});
        });
    }
    // Levels were pushed in rising order, so the last entry tells whether anything was inherited.
    // Names from one object alone cannot repeat.
    if (!names.empty() && names.back().level > 0)
        keep_deepest_of_each_name(names);

    std::ranges::sort(names, [state](const scr_name_cell &a, const scr_name_cell &b) {
        return a.level != b.level ? a.level < b.level : name_precedes(state, a.key, b.key);
    });
}

scr_object *scr_new_iterator(scr_state *state, scr_object *target, scr_name_set set)
{
    scr_name_list names{state->memory};
    scr_list_names(state, target, set, names);
    if (target->type == SCR_CLASS_STRING)
        append_character_indices(target, names);

    scr_object *iterator = scr_new_object(state, SCR_CLASS_ITERATOR, nullptr);
    const int count = names.size();
    // The iterator now owns the cells, and the collector frees them with it. The count had to be
    // taken before the list gave them up.
    iterator->iterator = {target, names.detach(), count, 0};
    return iterator;
}

scr_object *scr_push_own_iterator(scr_state *state, scr_object *target)
{
    scr_object *iterator = scr_new_iterator(state, target, scr_name_set::own_enumerable);
    scr_push_value(state, scr_value::object(iterator));
    return iterator;
}

scr_key scr_next_iterator(scr_state *state, scr_object *iterator)
{
    if (iterator->type != SCR_CLASS_ITERATOR)
        scr_raise_type_error(state, "not an iterator");

    scr_iterator_data &list = iterator->iterator;
    // The position moves on before the check, so a vanished name is skipped for good. Names added
    // after the snapshot are not visited, and calls after the end keep returning none.
    while (list.position < list.count) {
        const scr_key key = list.cells[list.position++].key;
        if (scr_object_has(list.target, key))
            return key;
    }
    return scr_key::none;
}
