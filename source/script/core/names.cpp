/*
 * Maps texts to property keys and back. A canonical non-negative integer that fits an int becomes
 * an index key by itself; other names are interned and numbered in order of arrival. The hash
 * table by_text finds the record of a text, and by_key finds it again from the number in its key.
 * Lookups come in two forms, one that interns an unknown name and one that answers none, and both
 * share the conversion of stack values.
 */
#include "script/core/names.h"

#include "script/core/conversions.h"
#include "script/core/state.h"
#include "support/ascii.h"
#include "support/hash.h"

#include <charconv>

namespace {

constexpr std::string_view well_known_names[] = {"length",    "source",    "global",      "ignoreCase", "multiline",
                                                 "lastIndex", "prototype", "constructor", "toString",   "valueOf",
                                                 "arguments", "callee",    "caller",      "eval",       "input",
                                                 "index",     ""};

constexpr int name_number(scr_key key)
{
    return static_cast<int>(static_cast<std::uint32_t>(key) - static_cast<std::uint32_t>(scr_key::first_name));
}

// Keys of the listed names are compile-time constants, while the records get theirs from the order
// of interning. The list must therefore keep the order of the enumeration; this check only catches
// a difference in length.
static_assert(std::size(well_known_names) == name_number(scr_key::empty) + 1);

std::uint32_t hash_of(std::string_view text)
{
    return static_cast<std::uint32_t>(kx::DefaultHash{}(text));
}

// Only the canonical text of a number counts: "007" and "+7" are ordinary names.
scr_key numeric_key(std::string_view name)
{
    // A lone "0" passes, and a sign fails the digit test.
    if (name.empty() || !kx::is_digit(name[0]) || (name[0] == '0' && name.size() > 1))
        return scr_key::none;
    int index = 0;
    const char *end = name.data() + name.size();
    const auto result = std::from_chars(name.data(), end, index);
    // "12a" leaves characters over and "2147483648" overflows an int, so both become ordinary
    // names.
    return result.ec == std::errc{} && result.ptr == end ? scr_index_key(index) : scr_key::none;
}

scr_heap_text *find_interned(const scr_state *state, std::string_view text, std::uint32_t hash)
{
    const scr_intern_node *found = state->names.by_text.find(
        hash, [&](const scr_intern_node &node) { return node.text_hash == hash && node.text->view() == text; });
    return found ? found->text : nullptr;
}

// The template argument decides whether an unknown name is interned or merely looked up.
template <scr_key (*key_of)(scr_state *, std::string_view)>
scr_key convert_to_key(scr_state *state, scr_value &slot)
{
    if (slot.is_number()) {
        const double number = slot.as_number();
        // The range is tested before the cast, which would be undefined for a double outside int.
        // NaN fails the first comparison, 1.5 the last, and negative zero becomes index 0.
        if (number >= 0 && number <= INT_MAX && static_cast<int>(number) == number)
            return scr_index_key(static_cast<int>(number));
    }
    const std::string_view name = scr_value_to_text(state, slot);
    scr_heap_text *record = slot.heap_text();
    if (!record)
        return key_of(state, name);
    // The key is cached in the record, so a text that is used repeatedly is hashed once. When the
    // lookup answers none, nothing is cached and the next use searches again, by which time the
    // name may exist.
    if (record->key == scr_key::none)
        record->key = key_of(state, name);
    return record->key;
}

} // namespace

void scr_init_names(scr_state *state)
{
    for (const std::string_view name : well_known_names)
        scr_intern(state, name);
}

void scr_free_names(scr_state *state)
{
    // Vacant slots hold a null text, which the allocator's free ignores.
    for (const scr_intern_node &node : state->names.by_text.slots())
        state->memory.free(node.text);
    state->names.by_text.release(state->memory);
    state->names.by_key.release(state->memory);
}

scr_heap_text *scr_intern(scr_state *state, std::string_view text)
{
    scr_names &names = state->names;
    const std::uint32_t hash = hash_of(text);
    if (scr_heap_text *known = find_interned(state, text, hash))
        return known;

    // Both containers make room first, so that a failure leaves no text half entered.
    names.by_text.reserve_one(state->memory);
    // The slot is filled with null until the text exists. If that allocation throws, the number is
    // merely skipped, since later keys are computed from the size of by_key.
    names.by_key.push(state->memory, nullptr);
    scr_heap_text *record = scr_allocate_text(state->memory, text);
    names.by_key.back() = record;
    names.by_text.add(state->memory, {record, hash});

    record->key = numeric_key(text);
    // The position in by_key becomes the number: the first text gets first_name + 0, the
    // eighteenth first_name + 17. A numeric text occupies a position too, but its key doesn't
    // refer to it.
    if (record->key == scr_key::none)
        record->key = scr_key{static_cast<std::uint32_t>(scr_key::first_name) + (names.by_key.size() - 1)};
    return record;
}

scr_key scr_make_key(scr_state *state, std::string_view name)
{
    const scr_key key = numeric_key(name);
    return key != scr_key::none ? key : scr_intern(state, name)->key;
}

scr_key scr_find_key(scr_state *state, std::string_view name)
{
    if (const scr_key key = numeric_key(name); key != scr_key::none)
        return key;
    const scr_heap_text *known = find_interned(state, name, hash_of(name));
    return known ? known->key : scr_key::none;
}

scr_key scr_value_to_key(scr_state *state, scr_value &slot)
{
    return convert_to_key<scr_make_key>(state, slot);
}

scr_key scr_value_to_existing_key(scr_state *state, scr_value &slot)
{
    return convert_to_key<scr_find_key>(state, slot);
}

scr_value scr_key_value(const scr_state *state, scr_key key)
{
    // Only names can be looked up by position; the digits of an index are written afresh.
    if (!scr_is_numeric_key(key))
        return scr_value::text(state->names.by_key[name_number(key)]);
    scr_number_buffer buffer;
    return scr_value::short_text(scr_int_to_text(buffer, scr_key_index(key)));
}
